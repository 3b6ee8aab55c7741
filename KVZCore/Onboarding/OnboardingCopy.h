/*
 * Supplies the strings an onboarding view shows: step titles and bodies, button labels, and notes
 * for refused grants. title() and body() receive nothing but the step, so a text that depends on a
 * grant, such as the sound-server variant or a denied note, has to be chosen by the caller. Each
 * constant is a view of text with static storage, so it can be held for the life of the program.
 */
#pragma once
// Korean texts of the onboarding. Texts it shares with the fix-its and the menu are those tables'
// own constants, so each text is written once.
#include <string_view>

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Onboarding/OnboardingStep.h"
#include "KVZCore/Permissions/PermissionCopy.h"

namespace kvz::OnboardingCopy {

inline constexpr std::string_view welcomeTitle = "회의를 녹음하면 회의록이 만들어져요";
inline constexpr std::string_view welcomeBody =
    "녹음을 멈추면 회의 내용이 올라가고, 요약과 할 일이 정리된 회의록이 만들어져요.";
inline constexpr std::string_view microphoneTitle = "마이크를 허용해 주세요";
inline constexpr std::string_view microphoneBody =
    "내 목소리를 녹음하려면 마이크가 필요해요. 녹음하지 않을 때는 마이크를 쓰지 않아요.";
// The microphone step while no sound server answers: nothing to allow, a server to start.
inline constexpr std::string_view soundServerTitle = "사운드 서버가 필요해요";
// Promises that the step changes by itself once the server runs, so the view showing it has to
// keep its microphone state fresh.
inline constexpr std::string_view soundServerBody =
    "녹음하려면 사운드 서버가 실행되고 있어야 해요. 사운드 서버가 켜지면 여기에 바로 표시돼요.";
inline constexpr std::string_view systemAudioTitle = "상대 목소리도 같이 담아요";
// Says that nothing is asked for here, which matches canAsk() returning false for the system-audio
// step.
inline constexpr std::string_view systemAudioBody =
    "이 컴퓨터에서 나는 소리를 같이 녹음해요. 기본 출력 장치의 소리를 담아서 따로 묻지 않아요.";
inline constexpr std::string_view notificationsTitle = "회의록이 준비되면 알려드릴까요";
// The same constant is the detail of the notificationsNotDetermined fix-it, so an edit there has
// to read well in both places.
inline constexpr std::string_view notificationsBody = PermissionCopy::notificationsNotDeterminedDetail;
inline constexpr std::string_view calendarTitle = "캘린더 회의도 챙겨드릴까요 (선택)";
inline constexpr std::string_view calendarBody =
    "캘린더에 회의 링크가 있으면 시작할 때 녹음할지 물어봐요. 녹음은 눌러야 시작해요.";
inline constexpr std::string_view signInTitle = "마지막으로 로그인해 주세요";
inline constexpr std::string_view signInBody = MenuCopy::signedOutDetail;
inline constexpr std::string_view doneTitle = "준비됐어요";
inline constexpr std::string_view doneBody = "트레이의 웰름 아이콘을 누르고 녹음 시작을 누르면 돼요.";

inline constexpr std::string_view appName = "웰름(Welm)";
inline constexpr std::string_view channels = "내 목소리와 상대 목소리를 따로 담아서 누가 말했는지 구분해요.";
inline constexpr std::string_view startButton = "시작하기";
inline constexpr std::string_view nextButton = "다음";
inline constexpr std::string_view skipButton = "건너뛰기";
inline constexpr std::string_view finishButton = "다 됐어요";
inline constexpr std::string_view allowButton = PermissionCopy::allowLabel;
// Differs from openSettingsButton, whose text is the fix-its' shorter "설정 열기".
inline constexpr std::string_view openSystemSettingsButton = "설정 프로그램 열기";
inline constexpr std::string_view openSettingsButton = PermissionCopy::openSettingsLabel;
inline constexpr std::string_view systemAudioDeniedHint = PermissionCopy::systemAudioDeniedDetail;
inline constexpr std::string_view notificationsDeniedNote = PermissionCopy::notificationsDeniedDetail;

// The step's header title and body.
std::string_view title(OnboardingStep step);
std::string_view body(OnboardingStep step);

}  // namespace kvz::OnboardingCopy
