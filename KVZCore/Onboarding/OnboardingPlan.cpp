#include "KVZCore/Onboarding/MacOnboardingPlan.h"

#include <algorithm>

namespace kvz::MacOnboardingPlan {

std::optional<MacOnboardingStep> next(MacOnboardingStep after) {
  const auto at = std::find(allSteps.begin(), allSteps.end(), after);
  if (at == allSteps.end() || at + 1 == allSteps.end()) return std::nullopt;
  return *(at + 1);
}

MacOnboardingStep resumeStep(const MacPermissions& permissions, bool signedIn) {
  if (permissions.microphone == MacPermission::notDetermined) return MacOnboardingStep::microphone;
  if (permissions.notifications == MacPermission::notDetermined) return MacOnboardingStep::notifications;
  return signedIn ? MacOnboardingStep::done : MacOnboardingStep::signIn;
}

bool canAsk(MacOnboardingStep step, const MacPermissions& permissions) {
  switch (step) {
    case MacOnboardingStep::microphone: return permissions.microphone == MacPermission::notDetermined;
    case MacOnboardingStep::notifications: return permissions.notifications == MacPermission::notDetermined;
    case MacOnboardingStep::calendar: return permissions.calendar == MacPermission::notDetermined;
    default: return false;
  }
}

}  // namespace kvz::MacOnboardingPlan
