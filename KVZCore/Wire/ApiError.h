#pragma once
// The error every backend call reports: the server's error code, its optional explanation, and the
// HTTP status when a reply came. Decoded from the body of a non-2xx reply; thrown by the client.
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

class ApiError : public std::exception {
 public:
  std::string error;                   // machine-readable code
  std::optional<std::string> message;  // the server's explanation
  std::optional<int> httpStatus;       // set by the client from the reply; never on the wire

  ApiError() = default;
  explicit ApiError(std::string code, std::optional<std::string> text = std::nullopt,
                    std::optional<int> status = std::nullopt)
      : error(std::move(code)), message(std::move(text)), httpStatus(status) {}

  // The user-facing text: the message when present (even when empty), otherwise the code.
  const std::string& description() const { return message ? *message : error; }
  const char* what() const noexcept override { return description().c_str(); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("error", &ApiError::error), wire::field("message", &ApiError::message)};
  }
};

}  // namespace kvz
