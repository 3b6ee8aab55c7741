#pragma once
// The outcome of one pending upload in one pass of the upload queue.
#include <string>
#include <variant>

#include "KVZCore/Upload/UploadFailure.h"

namespace welm {

class UploadItemResult {
 public:
  enum class Kind { admitted, failed, cancelled };

  struct Failed {
    kvz::UploadFailure failure;
    // The backend's error code, "no_response" or "upload_http_<status>".
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  // The backend has the recording under `recordingId`.
  static UploadItemResult admitted(std::string recordingId) { return UploadItemResult(std::move(recordingId)); }
  static UploadItemResult failed(kvz::UploadFailure failure, std::string message) {
    return UploadItemResult(Failed{failure, std::move(message)});
  }
  static UploadItemResult cancelled() { return UploadItemResult(std::monostate{}); }

  Kind kind() const {
    if (std::holds_alternative<std::string>(value_)) return Kind::admitted;
    if (std::holds_alternative<Failed>(value_)) return Kind::failed;
    return Kind::cancelled;
  }
  // nullptr unless admitted / failed.
  const std::string* recordingId() const { return std::get_if<std::string>(&value_); }
  const Failed* failure() const { return std::get_if<Failed>(&value_); }

  friend bool operator==(const UploadItemResult&, const UploadItemResult&) = default;

 private:
  template <class T>
  explicit UploadItemResult(T value) : value_(std::move(value)) {}
  std::variant<std::monostate, std::string, Failed> value_;
};

}  // namespace welm
