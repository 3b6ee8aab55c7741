// Where the application opens onboarding from, and at which step: the launch, a start while the
// first run is not finished, and the popover's two rows.
#include <QSignalSpy>

#include "HubFixture.h"
#include "Platform/DesktopLauncher.h"
#include "Shell/MenuContentView.h"

namespace welm::test {
namespace {

using Step = kvz::OnboardingStep;

class OnboardingCallers : public HubFixture {};

// The cases share one hub and run in table order, so each pass resets what the previous one left
// in the onboarding object and the sign-in window.
TEST_F(OnboardingCallers, eachOpensOnboardingAtItsStepWithTheSignInWindowBehindIt) {
  onboardingComplete = false;
  makeHub();
  DesktopLauncher launcher;
  int settingsShown = 0;
  MenuContentView content(*hub, launcher, [&settingsShown] { ++settingsShown; });

  struct Case {
    const char* caller;
    bool complete;
    std::function<void()> act;
    // Compared whole with the recorded start: an empty value matches only a call that named no
    // step, so a caller passing microphone there would fail.
    std::optional<Step> start;  // none: the onboarding controller chooses
  };
  const Case cases[] = {
      {"the launch bootstrap", false,
       [&] {
         // The spy exists before bootstrap() runs, so a signal emitted during the call itself is
         // counted too.
         QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
         hub->bootstrap();
         ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
       },
       std::nullopt},
      {"a start before the first run is finished", false, [&] { hub->startRecording(); }, std::nullopt},
      {"the popover's onboarding row", false, [&] { content.snapshot().onOnboarding(); }, std::nullopt},
      {"the popover's missing-permissions row", false, [&] { content.snapshot().onOpenAllPermissions(); },
       Step::microphone},
      {"the missing-permissions row after the first run", true, [&] { content.snapshot().onOpenAllPermissions(); },
       Step::microphone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    onboarding->complete = c.complete;
    // Emptied so that a size of 1 below counts this caller alone, and a non-null lastSignIn can
    // only come from this act.
    onboarding->starts.clear();
    onboarding->lastSignIn = nullptr;
    c.act();
    ASSERT_EQ(onboarding->starts.size(), 1u);
    EXPECT_EQ(onboarding->starts[0], c.start);
    ASSERT_TRUE(onboarding->lastSignIn);
    onboarding->lastSignIn();
    QWidget* signIn = hub->signInWindow().window();
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->isVisible());
    // Hidden again, or the next case's visibility check would pass on this window without its
    // callback showing anything.
    signIn->hide();
  }
  // Both counters are read after the loop, so they cover the five cases together.
  EXPECT_EQ(settingsShown, 0) << "no row opens the settings window instead";
  EXPECT_EQ(engine->engines, 0) << "nothing records while onboarding is open";
}

}  // namespace
}  // namespace welm::test
