#pragma once
// Korean texts of live captions and live cleanup, and the functions that fill numbers and labels
// into them.
#include <cstdint>
#include <string>
#include <string_view>

#include "KVZCore/Captions/CaptionSpeaker.h"

namespace kvz::CaptionCopy {

inline constexpr std::string_view panelTitle = "실시간 자막";
inline constexpr std::string_view showPanel = "실시간 자막 보기";
inline constexpr std::string_view hidePanel = "실시간 자막 숨기기";
inline constexpr std::string_view footnote = "참고용 자막이에요. 회의록은 녹음이 끝난 뒤 더 정확하게 만들어져요.";
inline constexpr std::string_view waiting = "말소리를 기다리고 있어요";
inline constexpr std::string_view unsupportedTitle = "이 컴퓨터에서는 실시간 자막을 쓸 수 없어요";
inline constexpr std::string_view unsupportedDetail = "음성 인식 모델을 설치하면 쓸 수 있어요. 녹음과 회의록은 그대로 동작해요.";
inline constexpr std::string_view failed = "자막을 만들지 못했어요";
inline constexpr std::string_view failedDetail = "녹음은 그대로 계속되고 있어요.";
inline constexpr std::string_view settingsTab = "자막";
inline constexpr std::string_view languageTitle = "회의 언어";
inline constexpr std::string_view languageHelp = "고른 언어 한 가지만 알아들어요. 회의 중에 바꿔도 다음 녹음부터 적용돼요.";
// The settings toggle's label; the same words as the panel's title but a text of its own.
inline constexpr std::string_view enableTitle = "실시간 자막";
inline constexpr std::string_view enableHelp = "녹음 중에 들리는 말을 참고용으로 보여줘요. 자막은 이 컴퓨터에서 만들어요. 자막 창을 열면 자막 내용을 Welm 서버로 보내 정리해요.";
inline constexpr std::string_view modelNeeded = "언어 모델을 받아야 해요";
inline constexpr std::string_view downloadModel = "모델 받기";
inline constexpr std::string_view downloadFailed = "언어 모델을 받지 못했어요";
inline constexpr std::string_view modelReady = "쓸 준비가 됐어요";
inline constexpr std::string_view cleanedTitle = "정리된 내용";
inline constexpr std::string_view summaryTitle = "지금까지 요약";
inline constexpr std::string_view cleanedPending = "조금 뒤에 정리해서 보여드려요";
inline constexpr std::string_view cleaning = "정리하고 있어요";
inline constexpr std::string_view onDeviceBadge = "기기에서 정리";
inline constexpr std::string_view onDeviceNote = "연결이나 구독 상태 때문에 이 컴퓨터 안에서 정리했어요. 서버보다 거칠 수 있어요.";

// The speaker's label and a colon, no space: "나:", "상대:".
std::string speakerPrefix(CaptionSpeaker speaker);

// "모델 받는 중 N%": the fraction as a whole percentage from 0 to 100; negative and NaN read 0.
std::string downloading(double fraction);

// "앞의 N개 문단은 회의록에서 봐요".
std::string olderParagraphs(std::int64_t count);

}  // namespace kvz::CaptionCopy
