/*
 * Puts numbers, titles and reasons into Korean menu texts. Functions with an optional result
 * return none when there is nothing to say, so callers can assign it straight to an optional line.
 */
#include "KVZCore/Menu/MenuCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KVZCore/Text/Text.h"

namespace kvz::MenuCopy {

std::string remaining(double minutes) { return "남은 시간 " + remainingAmount(minutes); }

std::string remainingAmount(double minutes) {
  // Negated so that NaN ends here with the small and negative values, before the integer casts
  // below.
  if (!(minutes >= 1)) return "1분 미만";
  if (minutes < 60) return std::to_string(static_cast<std::int64_t>(std::floor(minutes))) + "분";
  // Values beyond the integer range are not expected; clamp rather than overflow.
  const double clamped = std::min(minutes, 9.0e15);
  // The cast drops the fraction: 125.7 becomes 125 and reads "2시간 5분", while 120 reads just "2시간".
  const auto whole = static_cast<std::int64_t>(clamped);
  const std::int64_t hours = whole / 60;
  const std::int64_t rest = whole % 60;
  std::string text = std::to_string(hours) + "시간";
  if (rest != 0) text += " " + std::to_string(rest) + "분";
  return text;
}

std::optional<std::string> uploadProgress(std::optional<double> fraction) {
  if (!fraction || !(*fraction > 0)) return std::nullopt;
  // Rounds to the nearest percent, so 0.456 reads 46% and 0.996 already reads 100%.
  const auto percent = static_cast<int>(std::round(std::min(*fraction, 1.0) * 100));
  return std::to_string(percent) + "% 올렸어요";
}

std::optional<std::string> stage(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (*name == "transcribing") return "말을 글로 옮기고 있어요";
  if (*name == "correcting") return "잘못 들은 말을 고치고 있어요";
  if (*name == "summarizing") return "요약하고 할 일을 뽑고 있어요";
  // An unknown stage gives no text, so its raw name does not reach the menu.
  return std::nullopt;
}

std::string noteReady(std::string_view title) {
  const std::string trimmed = text::trimmed(title);
  if (trimmed.empty()) return "회의록이 준비됐어요";
  return "회의록이 준비됐어요, " + trimmed;
}

std::string systemAudioUnavailable(std::string_view reason) {
  const std::string trimmed = text::trimmed(reason);
  if (trimmed.empty()) return "상대 소리를 녹음할 수 없어요.";
  return "상대 소리를 녹음할 수 없어요, " + trimmed;
}

std::optional<std::string> pendingUploads(int count, bool isUploadingNow,
                                          const std::vector<std::optional<std::string>>& failureTags) {
  // Comes before the uploading check, so a count of 0 gives no line even during an upload.
  if (count < 1) return std::nullopt;
  if (isUploadingNow) return "회의록 올리는 중";
  // Absent tags match nothing, so a queue without failure codes gets the general line at the end.
  const auto hasTag = [&](std::initializer_list<std::string_view> wanted) {
    return std::any_of(failureTags.begin(), failureTags.end(), [&](const auto& tag) {
      return tag && std::find(wanted.begin(), wanted.end(), *tag) != wanted.end();
    });
  };
  const std::string head = "올리지 못한 회의 " + std::to_string(count) + "건, ";
  // Tested over all tags before "auth", so {"auth", "quota_exceeded"} asks for payment.
  if (hasTag({"quota_exceeded", "workspace_past_due"})) return head + "폰 앱에서 결제하면 올라가요";
  if (hasTag({"auth"})) return head + "다시 로그인하면 올라가요";
  return head + "연결되면 자동으로 올라가요";
}

}  // namespace kvz::MenuCopy
