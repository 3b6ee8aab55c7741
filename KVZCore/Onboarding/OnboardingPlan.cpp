/*
 * Decides onboarding moves purely from its arguments, keeping no state: next() follows the array's
 * order, while resumeStep() and canAsk() look for grants still at notDetermined.
 */
#include "KVZCore/Onboarding/OnboardingPlan.h"

#include <algorithm>

namespace kvz::OnboardingPlan {

std::optional<OnboardingStep> next(OnboardingStep after) {
  const auto at = std::find(allSteps.begin(), allSteps.end(), after);
  // The end test comes first, so at + 1 is formed only from a valid position.
  if (at == allSteps.end() || at + 1 == allSteps.end()) return std::nullopt;
  return *(at + 1);
}

OnboardingStep resumeStep(const Permissions& permissions, bool signedIn) {
  // Denied and unknown pass on: a refused microphone with granted notifications, signed out,
  // resumes at signIn.
  if (permissions.microphone == Permission::notDetermined) return OnboardingStep::microphone;
  if (permissions.notifications == Permission::notDetermined) return OnboardingStep::notifications;
  return signedIn ? OnboardingStep::done : OnboardingStep::signIn;
}

bool canAsk(OnboardingStep step, const Permissions& permissions) {
  switch (step) {
    case OnboardingStep::microphone: return permissions.microphone == Permission::notDetermined;
    case OnboardingStep::notifications: return permissions.notifications == Permission::notDetermined;
    case OnboardingStep::calendar: return permissions.calendar == Permission::notDetermined;
    default: return false;
  }
}

}  // namespace kvz::OnboardingPlan
