#pragma once
// What ended one upload attempt with an error, reduced to what the failure rules look at, so the
// rules stay free of the network layer's own error types.
#include <optional>
#include <string>

namespace kvz {

struct UploadAttemptError {
  enum class Kind {
    cancelled,   // the task was cancelled
    storagePut,  // the storage PUT failed; `httpStatus` when a response came
    api,         // the backend answered with an error: `code` and `httpStatus`
    other,       // anything else: transport failure, time-out, undecodable reply
  };

  Kind kind = Kind::other;
  std::optional<int> httpStatus;
  std::string code;

  static UploadAttemptError cancelled() { return {Kind::cancelled, std::nullopt, {}}; }
  static UploadAttemptError storagePut(std::optional<int> status) { return {Kind::storagePut, status, {}}; }
  static UploadAttemptError api(std::string errorCode, std::optional<int> status) {
    return {Kind::api, status, std::move(errorCode)};
  }
  static UploadAttemptError other() { return {Kind::other, std::nullopt, {}}; }

  friend bool operator==(const UploadAttemptError&, const UploadAttemptError&) = default;
};

}  // namespace kvz
