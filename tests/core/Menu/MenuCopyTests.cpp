/*
 * Pins the exact Korean wording of the menu's texts and the rules that choose between them. Each
 * test calls free functions that turn plain values into text, with no shared state and no required
 * order. An absent result means that there is no line to show, which differs from an empty text.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "KVZCore/Menu/MenuCopy.h"

namespace copy = kvz::MenuCopy;

namespace {

TEST(MenuCopy, RemainingMinutes) {
  // Minutes are cut, not rounded: 59.9 gives 59, and 61.5 gives 1 hour 1 minute. Exactly 60 leaves
  // out the minute part, and NaN falls in with everything below 1.
  const std::pair<double, const char*> cases[] = {
      {0.5, "남은 시간 1분 미만"}, {-3, "남은 시간 1분 미만"}, {std::nan(""), "남은 시간 1분 미만"},
      {1, "남은 시간 1분"},        {59.9, "남은 시간 59분"},  {60, "남은 시간 1시간"},
      {61.5, "남은 시간 1시간 1분"}, {125, "남은 시간 2시간 5분"},
  };
  for (const auto& [minutes, expected] : cases) {
    SCOPED_TRACE(minutes);
    EXPECT_EQ(copy::remaining(minutes), expected);
    // The amount alone must be the same text without its prefix, so the two functions can't drift
    // apart.
    EXPECT_EQ("남은 시간 " + copy::remainingAmount(minutes), expected);
  }
}

TEST(MenuCopy, UploadProgress) {
  EXPECT_EQ(copy::uploadProgress(std::nullopt), std::nullopt);
  EXPECT_EQ(copy::uploadProgress(0.0), std::nullopt);
  EXPECT_EQ(copy::uploadProgress(-1.0), std::nullopt);
  EXPECT_EQ(copy::uploadProgress(std::nan("")), std::nullopt);
  // Anything above zero shows a line, even when it rounds to 0%.
  EXPECT_EQ(copy::uploadProgress(0.004), "0% 올렸어요");
  // Halves round up: 0.125 is 12.5%, shown as 13.
  EXPECT_EQ(copy::uploadProgress(0.125), "13% 올렸어요");
  EXPECT_EQ(copy::uploadProgress(0.995), "100% 올렸어요");
  EXPECT_EQ(copy::uploadProgress(2.5), "100% 올렸어요");
}

TEST(MenuCopy, StagesMatchExactly) {
  EXPECT_EQ(copy::stage("transcribing"), "말을 글로 옮기고 있어요");
  EXPECT_EQ(copy::stage("summarizing"), "요약하고 할 일을 뽑고 있어요");
  EXPECT_EQ(copy::stage("Transcribing"), std::nullopt);
  EXPECT_EQ(copy::stage(std::nullopt), std::nullopt);
}

TEST(MenuCopy, TitlesAreTrimmed) {
  EXPECT_EQ(copy::noteReady(" \n "), "회의록이 준비됐어요");
  // Only the ends are trimmed; the double space inside the title stays.
  EXPECT_EQ(copy::noteReady("  주간  회의\n"), "회의록이 준비됐어요, 주간  회의");
  EXPECT_EQ(copy::systemAudioUnavailable(""), "상대 소리를 녹음할 수 없어요.");
  EXPECT_EQ(copy::systemAudioUnavailable(" 장치 없음 "), "상대 소리를 녹음할 수 없어요, 장치 없음");
}

TEST(MenuCopy, PendingUploadLine) {
  using Tags = std::vector<std::optional<std::string>>;
  // A count of zero wins over the tags, and a running upload comes next. After that the billing
  // tag beats "auth" even when it stands later in the list, and "auth" beats an absent tag.
  EXPECT_EQ(copy::pendingUploads(0, false, Tags{"quota_exceeded"}), std::nullopt);
  EXPECT_EQ(copy::pendingUploads(2, true, Tags{"auth"}), "회의록 올리는 중");
  EXPECT_EQ(copy::pendingUploads(2, false, Tags{"auth", "quota_exceeded"}),
            "올리지 못한 회의 2건, 폰 앱에서 결제하면 올라가요");
  EXPECT_EQ(copy::pendingUploads(1, false, Tags{std::nullopt, "auth"}),
            "올리지 못한 회의 1건, 다시 로그인하면 올라가요");
  EXPECT_EQ(copy::pendingUploads(3, false, Tags{std::nullopt, "network"}),
            "올리지 못한 회의 3건, 연결되면 자동으로 올라가요");
}

}  // namespace
