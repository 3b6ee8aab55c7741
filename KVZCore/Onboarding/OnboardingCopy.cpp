/*
 * Maps each onboarding step to its title and its body text through two parallel switches. Neither
 * has a default case, so compilers that warn about unhandled enumerators can point out a step
 * added without copy. Both switches need a case for a new step.
 */
#include "KVZCore/Onboarding/OnboardingCopy.h"

namespace kvz::OnboardingCopy {

std::string_view title(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return welcomeTitle;
    case OnboardingStep::microphone: return microphoneTitle;
    case OnboardingStep::systemAudio: return systemAudioTitle;
    case OnboardingStep::notifications: return notificationsTitle;
    case OnboardingStep::calendar: return calendarTitle;
    case OnboardingStep::signIn: return signInTitle;
    case OnboardingStep::done: return doneTitle;
  }
  // Reached only by a value outside the listed steps, which gets an empty title.
  return {};
}

std::string_view body(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return welcomeBody;
    case OnboardingStep::microphone: return microphoneBody;
    case OnboardingStep::systemAudio: return systemAudioBody;
    case OnboardingStep::notifications: return notificationsBody;
    case OnboardingStep::calendar: return calendarBody;
    case OnboardingStep::signIn: return signInBody;
    case OnboardingStep::done: return doneBody;
  }
  return {};
}

}  // namespace kvz::OnboardingCopy
