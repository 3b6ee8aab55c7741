#pragma once
// The storage upload of a recording failed: `httpStatus` is the status of an answer outside
// 200-299, or none when no usable answer came (bad address, unreadable file, broken connection,
// time-out). Carries no URL, so it is safe to log.
#include <optional>
#include <stdexcept>

namespace welm {

class StoragePutError : public std::runtime_error {
 public:
  explicit StoragePutError(std::optional<int> httpStatus = std::nullopt);

  std::optional<int> httpStatus() const { return httpStatus_; }

 private:
  std::optional<int> httpStatus_;
};

}  // namespace welm
