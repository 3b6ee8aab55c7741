#include "Platform/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace welm {

QByteArray SecureRandom::bytes(qsizetype count) {
  QByteArray out(count, Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < count) {
    // Flags 0: block until the pool is initialised rather than hand out weak bytes.
    const ssize_t got = ::getrandom(out.data() + filled, static_cast<size_t>(count - filled), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += got;
  }
  return out;
}

}  // namespace welm
