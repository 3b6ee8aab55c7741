#pragma once
// Why a caption-cleanup call failed: the HTTP status and the error code when known.
#include <exception>
#include <optional>
#include <string>

namespace kvz {

class LiveCleanupFailure : public std::exception {
 public:
  std::optional<int> httpStatus;
  std::optional<std::string> code;

  LiveCleanupFailure() = default;
  LiveCleanupFailure(std::optional<int> status, std::optional<std::string> errorCode)
      : httpStatus(status), code(std::move(errorCode)) {}

  // The failure with neither status nor code (transport errors, time-outs, cancellation).
  static LiveCleanupFailure unknown() { return {}; }

  const char* what() const noexcept override { return code ? code->c_str() : "live cleanup failed"; }

  bool operator==(const LiveCleanupFailure& other) const {
    return httpStatus == other.httpStatus && code == other.code;
  }
};

}  // namespace kvz
