/*
 * Compares the Korean caption texts with literal copies, so a change in wording has to be made in
 * both places. The constants are checked in one table; the texts built from a value are checked
 * with the values most likely to go wrong, such as fractions outside 0 to 1.
 */
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/CaptionCopy.h"

namespace {

namespace copy = kvz::CaptionCopy;

TEST(CaptionCopy, ConstantsAreTheKoreanTextsByteForByte) {
  // Both sides are string_views, so the comparison covers bytes, and a text that only looks the
  // same in another Unicode form would fail.
  const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {copy::panelTitle, "실시간 자막"},
      {copy::showPanel, "실시간 자막 보기"},
      {copy::hidePanel, "실시간 자막 숨기기"},
      {copy::footnote, "참고용 자막이에요. 회의록은 녹음이 끝난 뒤 더 정확하게 만들어져요."},
      {copy::waiting, "말소리를 기다리고 있어요"},
      {copy::unsupportedTitle, "이 컴퓨터에서는 실시간 자막을 쓸 수 없어요"},
      {copy::unsupportedDetail, "음성 인식 모델을 설치하면 쓸 수 있어요. 녹음과 회의록은 그대로 동작해요."},
      {copy::failed, "자막을 만들지 못했어요"},
      {copy::failedDetail, "녹음은 그대로 계속되고 있어요."},
      {copy::settingsTab, "자막"},
      {copy::languageTitle, "회의 언어"},
      {copy::languageHelp, "고른 언어 한 가지만 알아들어요. 회의 중에 바꿔도 다음 녹음부터 적용돼요."},
      {copy::enableTitle, "실시간 자막"},
      {copy::enableHelp, "녹음 중에 들리는 말을 참고용으로 보여줘요. 자막은 이 컴퓨터에서 만들어요. 자막 창을 열면 자막 내용을 Welm 서버로 보내 정리해요."},
      {copy::modelNeeded, "언어 모델을 받아야 해요"},
      {copy::downloadModel, "모델 받기"},
      {copy::downloadFailed, "언어 모델을 받지 못했어요"},
      {copy::modelReady, "쓸 준비가 됐어요"},
      {copy::cleanedTitle, "정리된 내용"},
      {copy::summaryTitle, "지금까지 요약"},
      {copy::cleanedPending, "조금 뒤에 정리해서 보여드려요"},
      {copy::cleaning, "정리하고 있어요"},
      {copy::onDeviceBadge, "기기에서 정리"},
      {copy::onDeviceNote, "연결이나 구독 상태 때문에 이 컴퓨터 안에서 정리했어요. 서버보다 거칠 수 있어요."},
  };
  for (const auto& [constant, text] : table) EXPECT_EQ(constant, text);
}

TEST(CaptionCopy, DownloadingReadsAWholePercentageFromZeroToHundred) {
  const double infinity = std::numeric_limits<double>::infinity();
  // The fraction is held between 0 and 1, then rounded to a whole percentage with halves going up:
  // 0.125 is 12.5 and reads 13, 0.004 is 0.4 and reads 0. NaN counts as 0, since it has no place
  // in a range and can't be converted to an integer.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},      {0.125, "13"}, {0.5, "50"},   {1.7, "100"},      {-0.2, "0"},
      {std::nan(""), "0"}, {infinity, "100"}, {-infinity, "0"}, {0.004, "0"}, {0.995, "100"},
  };
  for (const auto& [fraction, percent] : cases) {
    EXPECT_EQ(copy::downloading(fraction), "모델 받는 중 " + percent + "%") << fraction;
  }
}

TEST(CaptionCopy, FilledTexts) {
  // The number goes in as it is: zero gets no wording of its own.
  EXPECT_EQ(copy::olderParagraphs(3), "앞의 3개 문단은 회의록에서 봐요");
  EXPECT_EQ(copy::olderParagraphs(0), "앞의 0개 문단은 회의록에서 봐요");
  EXPECT_EQ(copy::olderParagraphs(12345), "앞의 12345개 문단은 회의록에서 봐요");  // no grouping
  EXPECT_EQ(copy::speakerPrefix(kvz::CaptionSpeaker::me), "나:");
  EXPECT_EQ(copy::speakerPrefix(kvz::CaptionSpeaker::farSide), "상대:");
}

}  // namespace
