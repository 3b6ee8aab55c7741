#pragma once
// Turns the error code of a failed recording request into what the user sees, and tells whether
// an upload error is worth another attempt. Pure functions; codes compare exactly.
#include <optional>
#include <string_view>

#include "KVZCore/Upload/RecordOutcome.h"

namespace kvz {

class RecordErrorMapper {
 public:
  RecordErrorMapper() = delete;

  static constexpr std::string_view kTooLongText = "녹음이 너무 깁니다 (최대 180분)";
  static constexpr std::string_view kFinishPreviousText = "이전 녹음을 먼저 마쳐주세요";
  static constexpr std::string_view kSignInNeededText = "로그인이 필요합니다. 잠시 후 다시 시도해주세요";
  static constexpr std::string_view kGenericText = "처리 중 문제가 발생했습니다";

  // "quota_exceeded" is the quota-exhausted state; a few codes have their own message; every
  // other code, the empty one included, the generic message. No code leads to the paywall.
  static RecordOutcome outcome(std::string_view code);

  // "upload_failed" without a status, any "http_5..." code, or whatever the upload classifier
  // counts as retryable. `httpStatus` is none when no HTTP response came.
  static bool isTransientUploadError(std::string_view code, std::optional<int> httpStatus);
};

}  // namespace kvz
