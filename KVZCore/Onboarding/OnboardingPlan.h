#pragma once
// The onboarding's pure rules: which steps exist, where a reopened onboarding resumes, and when a
// step may ask in place.
#include <array>
#include <optional>

#include "KVZCore/Onboarding/MacOnboardingStep.h"
#include "KVZCore/Permissions/MacPermissions.h"

namespace kvz::MacOnboardingPlan {

inline constexpr std::array<MacOnboardingStep, 7> allSteps = allCases<MacOnboardingStep>();

// The five steps the progress dots count.
inline constexpr std::array<MacOnboardingStep, 5> progressSteps{
    MacOnboardingStep::microphone, MacOnboardingStep::systemAudio, MacOnboardingStep::notifications,
    MacOnboardingStep::calendar, MacOnboardingStep::signIn};

// The step that follows in allSteps; none after `done`.
std::optional<MacOnboardingStep> next(MacOnboardingStep after);

// A microphone not yet asked, then notifications not yet asked, then done when signed in, else
// sign-in. The system-audio and calendar steps are never the resume point.
MacOnboardingStep resumeStep(const MacPermissions& permissions, bool signedIn);

// Whether the step may offer "허용하기" rather than "설정 프로그램 열기": only the microphone,
// notifications and calendar steps, while their grant is not determined.
bool canAsk(MacOnboardingStep step, const MacPermissions& permissions);

}  // namespace kvz::MacOnboardingPlan
