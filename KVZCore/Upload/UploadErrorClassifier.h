#pragma once
// Turns a backend error (its code and HTTP status) into the kind of upload failure.
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Upload/UploadAttemptError.h"
#include "KVZCore/Upload/UploadFailure.h"

namespace kvz {

class UploadErrorClassifier {
 public:
  UploadErrorClassifier() = delete;

  // The code decides first; the status only when the code is not one the upload knows. Codes
  // compare exactly. `httpStatus` is none when no HTTP response came.
  static UploadFailure classify(std::optional<int> httpStatus, std::string_view code);

  // A failed attempt: its kind and the message logged and reported with it (the backend's code,
  // "no_response" or "upload_http_<status>").
  struct AttemptFailure {
    UploadFailure failure;
    std::string message;
    friend bool operator==(const AttemptFailure&, const AttemptFailure&) = default;
  };

  // The failure of one attempt; none when the attempt counts as cancelled (a cancellation, or any
  // unknown error while `taskCancelled`).
  static std::optional<AttemptFailure> classifyAttempt(const UploadAttemptError& error, bool taskCancelled);
};

}  // namespace kvz
