/*
 * Checks the onboarding flow: which step follows which, where a returning user resumes, when a
 * step can ask for its permission in place, and what texts the steps show. The plan functions are
 * called with plain values, a step or a set of permissions, so each table row stands alone. The
 * copy tests also tie some texts to the ones used for permission fix-its, so that both places say
 * the same.
 */
#include <optional>

#include <gtest/gtest.h>

#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Onboarding/OnboardingPlan.h"

using kvz::OnboardingStep;
using kvz::Permission;
using kvz::Permissions;
namespace plan = kvz::OnboardingPlan;
namespace copy = kvz::OnboardingCopy;

namespace {

// Short names keep a whole set of permissions on one table row; the order of the values is
// microphone, system audio, notifications, calendar.
constexpr Permission G = Permission::granted;
constexpr Permission D = Permission::denied;
constexpr Permission N = Permission::notDetermined;
constexpr Permission U = Permission::unknown;

TEST(OnboardingPlan, WalksTheStepsInOrder) {
  struct Case {
    OnboardingStep after;
    std::optional<OnboardingStep> next;
  };
  // The last row ends the walk: done has no next step, so a caller has to handle nullopt.
  const Case cases[] = {
      {OnboardingStep::welcome, OnboardingStep::microphone},
      {OnboardingStep::microphone, OnboardingStep::systemAudio},
      {OnboardingStep::calendar, OnboardingStep::signIn},
      {OnboardingStep::signIn, OnboardingStep::done},
      {OnboardingStep::done, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvz::id(c.after));
    EXPECT_EQ(plan::next(c.after), c.next);
  }
  // Progress counts the steps from microphone to signIn, which leaves out welcome and done. Only
  // the size and the two ends are checked here.
  EXPECT_EQ(plan::progressSteps.size(), 5u);
  EXPECT_EQ(plan::progressSteps.front(), OnboardingStep::microphone);
  EXPECT_EQ(plan::progressSteps.back(), OnboardingStep::signIn);
}

TEST(OnboardingPlan, ResumesAtTheFirstOpenQuestion) {
  struct Case {
    const char* name;
    Permissions permissions;  // microphone, system audio, notifications, calendar, calendar wanted
    bool signedIn;
    OnboardingStep expected;
  };
  // Questions are tried in the order microphone, notifications, sign-in, and done is what remains.
  // Only notDetermined counts as open: with the microphone denied and notifications not asked, the
  // result is notifications, because a denial is already an answer. An unknown value does not hold
  // the user back either.
  const Case cases[] = {
      {"everything granted, signed in", {G, G, G, G, true}, true, OnboardingStep::done},
      {"everything granted, signed out", {G, G, G, G, true}, false, OnboardingStep::signIn},
      {"microphone not asked wins", {N, D, N, N, true}, true, OnboardingStep::microphone},
      {"microphone denied, notifications not asked", {D, G, N, G, false}, true, OnboardingStep::notifications},
      {"notifications not read yet are skipped", {G, G, U, G, false}, true, OnboardingStep::done},
      {"system audio and calendar never resume", {G, N, G, N, true}, false, OnboardingStep::signIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan::resumeStep(c.permissions, c.signedIn), c.expected);
  }
}

TEST(OnboardingPlan, AsksInPlaceOnlyWhileAGrantIsOpen) {
  struct Case {
    OnboardingStep step;
    Permissions permissions;
    bool expected;
  };
  // A step looks at its own permission alone and can ask only while that is notDetermined. System
  // audio stays false even then, and so do the steps without a permission. The calendar row with a
  // last value of false is still true, so that flag does not matter here.
  const Case cases[] = {
      {OnboardingStep::microphone, {N, G, G, G, false}, true},
      {OnboardingStep::microphone, {D, G, G, G, false}, false},
      {OnboardingStep::microphone, {U, G, G, G, false}, false},
      {OnboardingStep::notifications, {G, G, N, G, false}, true},
      {OnboardingStep::notifications, {G, G, D, G, false}, false},
      {OnboardingStep::calendar, {G, G, G, N, false}, true},
      {OnboardingStep::calendar, {G, G, G, D, true}, false},
      {OnboardingStep::systemAudio, {N, N, N, N, true}, false},
      {OnboardingStep::signIn, {N, N, N, N, true}, false},
      {OnboardingStep::welcome, {N, N, N, N, true}, false},
      {OnboardingStep::done, {N, N, N, N, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvz::id(c.step));
    EXPECT_EQ(plan::canAsk(c.step, c.permissions), c.expected);
  }
}

TEST(OnboardingStep, ReadsOnlyTheExactRawValues) {
  EXPECT_EQ(kvz::allCases<OnboardingStep>(), plan::allSteps);
  // Goes from step to id and back, so a step whose id cannot be read again fails here.
  for (const OnboardingStep step : plan::allSteps) {
    EXPECT_EQ(kvz::fromRawValue<OnboardingStep>(kvz::id(step)), step);
  }
  // Reading neither ignores case nor trims: "signin" and "done " are both refused.
  for (const char* raw : {"SignIn", "signin", "Welcome", "", "done "}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(kvz::fromRawValue<OnboardingStep>(raw), std::nullopt);
  }
}

TEST(OnboardingCopy, TitlesEachStep) {
  EXPECT_EQ(copy::title(OnboardingStep::welcome), "회의를 녹음하면 회의록이 만들어져요");
  EXPECT_EQ(copy::body(OnboardingStep::systemAudio),
            "이 컴퓨터에서 나는 소리를 같이 녹음해요. 기본 출력 장치의 소리를 담아서 따로 묻지 않아요.");
  EXPECT_EQ(copy::title(OnboardingStep::calendar), "캘린더 회의도 챙겨드릴까요 (선택)");
  EXPECT_EQ(copy::body(OnboardingStep::signIn), "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.");
  EXPECT_EQ(copy::body(OnboardingStep::done), "트레이의 웰름 아이콘을 누르고 녹음 시작을 누르면 돼요.");
  // Catches a step that was added without texts, beyond the few whose wording is fixed above.
  for (const OnboardingStep step : plan::allSteps) {
    SCOPED_TRACE(kvz::id(step));
    EXPECT_FALSE(copy::title(step).empty());
    EXPECT_FALSE(copy::body(step).empty());
  }
}

TEST(OnboardingCopy, SharesItsPermissionTextsWithTheFixIts) {
  namespace permission = kvz::PermissionCopy;
  using kvz::FixIt;
  // These comparisons prove that the texts are equal, not what they say. The two literals at the
  // end fix the wording, so a change made on both sides at once still shows up.
  EXPECT_EQ(copy::systemAudioDeniedHint, permission::detail(FixIt::systemAudioDenied));
  EXPECT_EQ(copy::notificationsDeniedNote, permission::detail(FixIt::notificationsDenied));
  EXPECT_EQ(copy::notificationsBody, permission::detail(FixIt::notificationsNotDetermined));
  EXPECT_EQ(copy::allowButton, permission::actionLabel(FixIt::notificationsNotDetermined));
  EXPECT_EQ(copy::openSettingsButton, permission::actionLabel(FixIt::calendarDenied));
  EXPECT_EQ(copy::systemAudioDeniedHint,
            "상대 소리가 담기지 않으면 소리 설정에서 기본 출력 장치를 확인해 주세요.");
  EXPECT_EQ(copy::notificationsBody, "회의록은 보통 몇 분 안에 만들어져요. 알림을 켜면 다 됐을 때 바로 알려드려요.");
}

}  // namespace
