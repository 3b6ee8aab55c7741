/*
 * Builds the onboarding window's pictures, one OnboardingSnapshot for each step or variant.
 * fixture sets the step alone, withGrants adds permissions on top, and the two cases that need
 * more are edited before the list is made. shot copies the finished snapshot into a lambda, which
 * makes a new OnboardingBody at each call.
 */
#include "Render/OnboardingShots.h"

#include "KVZCore/Menu/MenuCopy.h"
#include "Onboarding/OnboardingBody.h"
#include "Render/RenderSamples.h"

namespace welm {

namespace {

using Step = kvz::OnboardingStep;
using kvz::Permission;

constexpr const char* kGroup = "준비";

// Every grant unknown, signed out, no account line; actions empty, so they do nothing.
OnboardingSnapshot fixture(Step step) {
  OnboardingSnapshot snapshot;
  snapshot.step = step;
  return snapshot;
}

RenderUICLI::Shot shot(const char* name, OnboardingSnapshot snapshot) {
  return {name, kGroup, false, [snapshot] { return std::make_unique<OnboardingBody>(snapshot); }};
}

// Grants left out stay unknown, which is a different value from notDetermined. The calendar step,
// for example, passes granted, granted, notDetermined: the earlier questions answered, its own
// still open.
OnboardingSnapshot withGrants(Step step, Permission microphone, Permission notifications = Permission::unknown,
                              Permission calendar = Permission::unknown) {
  OnboardingSnapshot snapshot = fixture(step);
  snapshot.permissions.microphone = microphone;
  snapshot.permissions.notifications = notifications;
  snapshot.permissions.calendar = calendar;
  return snapshot;
}

}  // namespace

std::vector<RenderUICLI::Shot> onboardingShots() {
  const Permission granted = Permission::granted;
  OnboardingSnapshot signedIn = withGrants(Step::signIn, granted, granted);
  signedIn.signedIn = true;
  signedIn.accountText = QString::fromUtf8(RenderUICLI::kSampleEmail);
  // The wording comes from the shared menu copy, with the same 137 minutes as the menu shots'
  // baseline.
  signedIn.minutesText = QString::fromStdString(kvz::MenuCopy::remaining(137));
  OnboardingSnapshot noSoundServer = withGrants(Step::microphone, Permission::denied);
  // A missing sound server is a denied microphone plus this flag; the denied grant alone gives the
  // ordinary refusal picture.
  noSoundServer.permissions.soundServerMissing = true;
  noSoundServer.canOpenStepSettings = false;  // as the application: nothing opens a sound server
  return {
      shot("onboarding-1-welcome", fixture(Step::welcome)),
      shot("onboarding-2-microphone", withGrants(Step::microphone, Permission::notDetermined)),
      shot("onboarding-2b-microphone-denied", withGrants(Step::microphone, Permission::denied)),
      shot("onboarding-2c-no-sound-server", noSoundServer),
      shot("onboarding-3-system-audio", fixture(Step::systemAudio)),
      shot("onboarding-4-notifications", withGrants(Step::notifications, granted, Permission::notDetermined)),
      shot("onboarding-4b-notifications-denied", withGrants(Step::notifications, granted, Permission::denied)),
      shot("onboarding-5-calendar", withGrants(Step::calendar, granted, granted, Permission::notDetermined)),
      shot("onboarding-6-sign-in", withGrants(Step::signIn, granted, granted)),
      shot("onboarding-6b-sign-in-done", signedIn),
      shot("onboarding-7-done", fixture(Step::done)),
  };
}

}  // namespace welm
