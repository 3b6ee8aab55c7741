#include "Platform/PrivateFileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace welm {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

std::error_code lastError() { return {errno, std::generic_category()}; }

// Plain read/write for file systems without copy_file_range between these two files.
bool copyByReading(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

bool copyContents(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      // Nothing was copied by the failing call; go on from the current offsets.
      return copyByReading(in, out);
    }
    return false;
  }
}

}  // namespace

std::error_code PrivateFileCopy::copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return lastError();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return lastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);

  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return lastError();
  auto fail = [&target](std::error_code error) {
    ::unlink(target.c_str());
    return error;
  };
  // The umask cannot widen 0600, but it may narrow it; the owner must be able to read its copy.
  if (::fchmod(out.get(), 0600) != 0) return fail(lastError());
  if (!copyContents(in.get(), out.get())) return fail(lastError());
  if (::fsync(out.get()) != 0) return fail(lastError());
  if (::close(out.release()) != 0) return fail(lastError());
  return {};
}

}  // namespace welm
