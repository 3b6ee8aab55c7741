#include "KVZCore/Onboarding/MacOnboardingCopy.h"

namespace kvz::MacOnboardingCopy {

std::string_view title(MacOnboardingStep step) {
  switch (step) {
    case MacOnboardingStep::welcome: return welcomeTitle;
    case MacOnboardingStep::microphone: return microphoneTitle;
    case MacOnboardingStep::systemAudio: return systemAudioTitle;
    case MacOnboardingStep::notifications: return notificationsTitle;
    case MacOnboardingStep::calendar: return calendarTitle;
    case MacOnboardingStep::signIn: return signInTitle;
    case MacOnboardingStep::done: return doneTitle;
  }
  return {};
}

std::string_view body(MacOnboardingStep step) {
  switch (step) {
    case MacOnboardingStep::welcome: return welcomeBody;
    case MacOnboardingStep::microphone: return microphoneBody;
    case MacOnboardingStep::systemAudio: return systemAudioBody;
    case MacOnboardingStep::notifications: return notificationsBody;
    case MacOnboardingStep::calendar: return calendarBody;
    case MacOnboardingStep::signIn: return signInBody;
    case MacOnboardingStep::done: return doneBody;
  }
  return {};
}

}  // namespace kvz::MacOnboardingCopy
