/*
 * Maps error codes to user-visible outcomes through a chain of exact comparisons, and judges
 * whether an upload error is transient. The latter tests two code patterns of its own before
 * asking UploadErrorClassifier.
 */
#include "KVZCore/Upload/RecordErrorMapper.h"

#include <string>

#include "KVZCore/Upload/UploadErrorClassifier.h"

namespace kvz {

RecordOutcome RecordErrorMapper::outcome(std::string_view code) {
  if (code == "quota_exceeded") return RecordOutcome::quotaExhausted();
  if (code == "recording_too_long") return RecordOutcome::message(std::string(kTooLongText));
  if (code == "recording_in_progress" || code == "invalid_state") {
    return RecordOutcome::message(std::string(kFinishPreviousText));
  }
  if (code == "unauthorized") return RecordOutcome::message(std::string(kSignInNeededText));
  return RecordOutcome::message(std::string(kGenericText));
}

bool RecordErrorMapper::isTransientUploadError(std::string_view code, std::optional<int> httpStatus) {
  if (code == "upload_failed" && !httpStatus) return true;
  // The prefix wins over the status: "http_503" with status 404 is transient here, while classify
  // would go by the 404 and reject it.
  if (code.starts_with("http_5")) return true;
  return UploadErrorClassifier::classify(httpStatus, code).kind() == UploadFailure::Kind::retryable;
}

}  // namespace kvz
