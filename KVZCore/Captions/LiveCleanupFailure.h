#pragma once
// Why a caption-cleanup call failed: the HTTP status and the error code when known.
#include <exception>
#include <optional>
#include <string>

namespace kvz {

class MacLiveCleanupFailure : public std::exception {
 public:
  std::optional<int> httpStatus;
  std::optional<std::string> code;

  MacLiveCleanupFailure() = default;
  MacLiveCleanupFailure(std::optional<int> status, std::optional<std::string> errorCode)
      : httpStatus(status), code(std::move(errorCode)) {}

  // The failure with neither status nor code (transport errors, time-outs, cancellation).
  static MacLiveCleanupFailure unknown() { return {}; }

  const char* what() const noexcept override { return code ? code->c_str() : "live cleanup failed"; }

  bool operator==(const MacLiveCleanupFailure& other) const {
    return httpStatus == other.httpStatus && code == other.code;
  }
};

}  // namespace kvz
