#pragma once
// Random bytes for secrets (sign-in state values) straight from the kernel.
#include <QByteArray>

namespace welm {

class SecureRandom {
 public:
  // Fills `count` bytes with getrandom(2). Throws std::system_error when the kernel cannot
  // deliver; there is deliberately no weaker fallback.
  static QByteArray bytes(qsizetype count);
};

}  // namespace welm
