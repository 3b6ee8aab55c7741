#pragma once
// A failed update step; the message is shown to developers ("error: ...") and logged.
#include <stdexcept>
#include <string>

namespace welm {

class UpdateError : public std::runtime_error {
 public:
  enum class Kind {
    failed,         // anything that a later try may mend
    systemManaged,  // the package manager owns this copy; we never touch it
    cancelled,      // stopped on request (the application is quitting)
  };
  explicit UpdateError(const std::string& message, Kind kind = Kind::failed)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace welm
