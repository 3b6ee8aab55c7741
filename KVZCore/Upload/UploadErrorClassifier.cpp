/*
 * Sorts upload errors into failure classes. classifyAttempt handles a finished attempt and passes
 * backend errors to classify, which tries byCode first and falls back to byStatus when the code is
 * unknown. So "quota_exceeded" with status 409 is a billing failure, while an unknown code with
 * 409 is retryable.
 */
#include "KVZCore/Upload/UploadErrorClassifier.h"

#include <array>

namespace kvz {

namespace {

// Codes after which the same request may well succeed later.
constexpr std::array<std::string_view, 6> kRetryableCodes = {
    "recording_in_progress", "rate_limited", "internal", "db_unavailable", "no_response", "timeout"};

// Returns nothing for an unlisted code, the empty one included, which hands the decision to the
// status.
std::optional<UploadFailure> byCode(std::string_view code) {
  if (code == "quota_exceeded") return UploadFailure::billing(BillingBlock::quotaExceeded);
  if (code == "workspace_past_due") return UploadFailure::billing(BillingBlock::workspacePastDue);
  if (code == "recording_too_long") return UploadFailure::tooLong();
  for (std::string_view retryable : kRetryableCodes) {
    if (code == retryable) return UploadFailure::retryable();
  }
  if (code == "invalid_state") return UploadFailure::invalidState();
  return std::nullopt;
}

UploadFailure byStatus(std::optional<int> httpStatus) {
  if (!httpStatus) return UploadFailure::retryable();
  const int status = *httpStatus;
  if (status >= 500 && status <= 599) return UploadFailure::retryable();
  if (status == 401 || status == 403) return UploadFailure::authRequired();
  if (status == 402) return UploadFailure::billing(BillingBlock::quotaExceeded);
  if (status == 408 || status == 409 || status == 429) return UploadFailure::retryable();
  if (status == 413) return UploadFailure::tooLong();
  // Catches the remaining client errors, such as 404, so the specific 4xx tests must stay above
  // it. Statuses below 400 fall through to retryable.
  if (status >= 400) return UploadFailure::rejected();
  return UploadFailure::retryable();
}

}  // namespace

UploadFailure UploadErrorClassifier::classify(std::optional<int> httpStatus, std::string_view code) {
  if (auto failure = byCode(code)) return *failure;
  return byStatus(httpStatus);
}

std::optional<UploadErrorClassifier::AttemptFailure> UploadErrorClassifier::classifyAttempt(
    const UploadAttemptError& error, bool taskCancelled) {
  switch (error.kind) {
    case UploadAttemptError::Kind::cancelled:
      return std::nullopt;
    case UploadAttemptError::Kind::storagePut:
      if (!error.httpStatus) return AttemptFailure{UploadFailure::retryable(), "no_response"};
      return AttemptFailure{UploadFailure::retryable(), "upload_http_" + std::to_string(*error.httpStatus)};
    case UploadAttemptError::Kind::api:
      // The backend's code is kept unchanged beside the class, even when the class came from the
      // status.
      return AttemptFailure{classify(error.httpStatus, error.code), error.code};
    case UploadAttemptError::Kind::other:
      break;
  }
  // Only the `other` kind gets here: a cancelled task can surface as a transport failure, which
  // then counts as no failure. Storage and backend errors returned above are reported even if the
  // task was cancelled.
  if (taskCancelled) return std::nullopt;
  return AttemptFailure{UploadFailure::retryable(), "no_response"};
}

}  // namespace kvz
