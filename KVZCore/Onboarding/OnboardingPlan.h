#pragma once
// The onboarding's pure rules: which steps exist, where a reopened onboarding resumes, and when a
// step may ask in place.
#include <array>
#include <optional>

#include "KVZCore/Onboarding/OnboardingStep.h"
#include "KVZCore/Permissions/Permissions.h"

namespace kvz::OnboardingPlan {

inline constexpr std::array<OnboardingStep, 7> allSteps = allCases<OnboardingStep>();

// The five steps the progress dots count.
inline constexpr std::array<OnboardingStep, 5> progressSteps{
    OnboardingStep::microphone, OnboardingStep::systemAudio, OnboardingStep::notifications,
    OnboardingStep::calendar, OnboardingStep::signIn};

// The step that follows in allSteps; none after `done`.
std::optional<OnboardingStep> next(OnboardingStep after);

// A microphone not yet asked, then notifications not yet asked, then done when signed in, else
// sign-in. The system-audio and calendar steps are never the resume point.
OnboardingStep resumeStep(const Permissions& permissions, bool signedIn);

// Whether the step may offer "허용하기" rather than "설정 프로그램 열기": only the microphone,
// notifications and calendar steps, while their grant is not determined.
bool canAsk(OnboardingStep step, const Permissions& permissions);

}  // namespace kvz::OnboardingPlan
