#include "Onboarding/OnboardingShots.h"

#include "KVZCore/Menu/MacMenuCopy.h"
#include "Onboarding/OnboardingBody.h"
#include "Render/RenderSamples.h"

namespace welm {

namespace {

using Step = kvz::MacOnboardingStep;
using kvz::MacPermission;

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

OnboardingSnapshot withGrants(Step step, MacPermission microphone, MacPermission notifications = MacPermission::unknown,
                              MacPermission calendar = MacPermission::unknown) {
  OnboardingSnapshot snapshot = fixture(step);
  snapshot.permissions.microphone = microphone;
  snapshot.permissions.notifications = notifications;
  snapshot.permissions.calendar = calendar;
  return snapshot;
}

}  // namespace

std::vector<RenderUICLI::Shot> onboardingShots() {
  const MacPermission granted = MacPermission::granted;
  OnboardingSnapshot signedIn = withGrants(Step::signIn, granted, granted);
  signedIn.signedIn = true;
  signedIn.accountText = QString::fromUtf8(RenderUICLI::kSampleEmail);
  signedIn.minutesText = QString::fromStdString(kvz::MacMenuCopy::remaining(137));
  return {
      shot("onboarding-1-welcome", fixture(Step::welcome)),
      shot("onboarding-2-microphone", withGrants(Step::microphone, MacPermission::notDetermined)),
      shot("onboarding-2b-microphone-denied", withGrants(Step::microphone, MacPermission::denied)),
      shot("onboarding-3-system-audio", fixture(Step::systemAudio)),
      shot("onboarding-4-notifications", withGrants(Step::notifications, granted, MacPermission::notDetermined)),
      shot("onboarding-4b-notifications-denied", withGrants(Step::notifications, granted, MacPermission::denied)),
      shot("onboarding-5-calendar", withGrants(Step::calendar, granted, granted, MacPermission::notDetermined)),
      shot("onboarding-6-sign-in", withGrants(Step::signIn, granted, granted)),
      shot("onboarding-6b-sign-in-done", signedIn),
      shot("onboarding-7-done", fixture(Step::done)),
  };
}

}  // namespace welm
