#include <optional>

#include <gtest/gtest.h>

#include "KVZCore/Onboarding/MacOnboardingCopy.h"
#include "KVZCore/Onboarding/MacOnboardingPlan.h"

using kvz::MacOnboardingStep;
using kvz::MacPermission;
using kvz::MacPermissions;
namespace plan = kvz::MacOnboardingPlan;
namespace copy = kvz::MacOnboardingCopy;

namespace {

constexpr MacPermission G = MacPermission::granted;
constexpr MacPermission D = MacPermission::denied;
constexpr MacPermission N = MacPermission::notDetermined;
constexpr MacPermission U = MacPermission::unknown;

TEST(MacOnboardingPlan, WalksTheStepsInOrder) {
  struct Case {
    MacOnboardingStep after;
    std::optional<MacOnboardingStep> next;
  };
  const Case cases[] = {
      {MacOnboardingStep::welcome, MacOnboardingStep::microphone},
      {MacOnboardingStep::microphone, MacOnboardingStep::systemAudio},
      {MacOnboardingStep::calendar, MacOnboardingStep::signIn},
      {MacOnboardingStep::signIn, MacOnboardingStep::done},
      {MacOnboardingStep::done, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvz::id(c.after));
    EXPECT_EQ(plan::next(c.after), c.next);
  }
  EXPECT_EQ(plan::progressSteps.size(), 5u);
  EXPECT_EQ(plan::progressSteps.front(), MacOnboardingStep::microphone);
  EXPECT_EQ(plan::progressSteps.back(), MacOnboardingStep::signIn);
}

TEST(MacOnboardingPlan, ResumesAtTheFirstOpenQuestion) {
  struct Case {
    const char* name;
    MacPermissions permissions;  // microphone, system audio, notifications, calendar, calendar wanted
    bool signedIn;
    MacOnboardingStep expected;
  };
  const Case cases[] = {
      {"everything granted, signed in", {G, G, G, G, true}, true, MacOnboardingStep::done},
      {"everything granted, signed out", {G, G, G, G, true}, false, MacOnboardingStep::signIn},
      {"microphone not asked wins", {N, D, N, N, true}, true, MacOnboardingStep::microphone},
      {"microphone denied, notifications not asked", {D, G, N, G, false}, true, MacOnboardingStep::notifications},
      {"notifications not read yet are skipped", {G, G, U, G, false}, true, MacOnboardingStep::done},
      {"system audio and calendar never resume", {G, N, G, N, true}, false, MacOnboardingStep::signIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan::resumeStep(c.permissions, c.signedIn), c.expected);
  }
}

TEST(MacOnboardingPlan, AsksInPlaceOnlyWhileAGrantIsOpen) {
  struct Case {
    MacOnboardingStep step;
    MacPermissions permissions;
    bool expected;
  };
  const Case cases[] = {
      {MacOnboardingStep::microphone, {N, G, G, G, false}, true},
      {MacOnboardingStep::microphone, {D, G, G, G, false}, false},
      {MacOnboardingStep::microphone, {U, G, G, G, false}, false},
      {MacOnboardingStep::notifications, {G, G, N, G, false}, true},
      {MacOnboardingStep::notifications, {G, G, D, G, false}, false},
      {MacOnboardingStep::calendar, {G, G, G, N, false}, true},
      {MacOnboardingStep::calendar, {G, G, G, D, true}, false},
      {MacOnboardingStep::systemAudio, {N, N, N, N, true}, false},
      {MacOnboardingStep::signIn, {N, N, N, N, true}, false},
      {MacOnboardingStep::welcome, {N, N, N, N, true}, false},
      {MacOnboardingStep::done, {N, N, N, N, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvz::id(c.step));
    EXPECT_EQ(plan::canAsk(c.step, c.permissions), c.expected);
  }
}

TEST(MacOnboardingStep, ReadsOnlyTheExactRawValues) {
  EXPECT_EQ(kvz::allCases<MacOnboardingStep>(), plan::allSteps);
  for (const MacOnboardingStep step : plan::allSteps) {
    EXPECT_EQ(kvz::fromRawValue<MacOnboardingStep>(kvz::id(step)), step);
  }
  for (const char* raw : {"SignIn", "signin", "Welcome", "", "done "}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(kvz::fromRawValue<MacOnboardingStep>(raw), std::nullopt);
  }
}

TEST(MacOnboardingCopy, TitlesEachStep) {
  EXPECT_EQ(copy::title(MacOnboardingStep::welcome), "회의를 녹음하면 회의록이 만들어져요");
  EXPECT_EQ(copy::body(MacOnboardingStep::systemAudio),
            "이 컴퓨터에서 나는 소리를 같이 녹음해요. 기본 출력 장치의 소리를 담아서 따로 묻지 않아요.");
  EXPECT_EQ(copy::title(MacOnboardingStep::calendar), "캘린더 회의도 챙겨드릴까요 (선택)");
  EXPECT_EQ(copy::body(MacOnboardingStep::signIn), "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.");
  EXPECT_EQ(copy::body(MacOnboardingStep::done), "트레이의 웰름 아이콘을 누르고 녹음 시작을 누르면 돼요.");
  for (const MacOnboardingStep step : plan::allSteps) {
    SCOPED_TRACE(kvz::id(step));
    EXPECT_FALSE(copy::title(step).empty());
    EXPECT_FALSE(copy::body(step).empty());
  }
}

TEST(MacOnboardingCopy, SharesItsPermissionTextsWithTheFixIts) {
  namespace permission = kvz::MacPermissionCopy;
  using kvz::MacFixIt;
  EXPECT_EQ(copy::systemAudioDeniedHint, permission::detail(MacFixIt::systemAudioDenied));
  EXPECT_EQ(copy::notificationsDeniedNote, permission::detail(MacFixIt::notificationsDenied));
  EXPECT_EQ(copy::notificationsBody, permission::detail(MacFixIt::notificationsNotDetermined));
  EXPECT_EQ(copy::allowButton, permission::actionLabel(MacFixIt::notificationsNotDetermined));
  EXPECT_EQ(copy::openSettingsButton, permission::actionLabel(MacFixIt::calendarDenied));
  EXPECT_EQ(copy::systemAudioDeniedHint,
            "상대 소리가 담기지 않으면 소리 설정에서 기본 출력 장치를 확인해 주세요.");
  EXPECT_EQ(copy::notificationsBody, "회의록은 보통 몇 분 안에 만들어져요. 알림을 켜면 다 됐을 때 바로 알려드려요.");
}

}  // namespace
