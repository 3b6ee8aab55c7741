#pragma once
// A failed call into the sound server: the operation and libpulse's error code. The sources turn
// it into the capture error the user sees; its own text is for logs.
#include <stdexcept>
#include <string>

namespace welm {

class PulseError : public std::runtime_error {
 public:
  // `code` is a PA_ERR_* value (0 when libpulse gave none).
  PulseError(std::string operation, int code);

  const std::string& operation() const { return operation_; }
  int code() const { return code_; }

 private:
  std::string operation_;
  int code_;
};

}  // namespace welm
