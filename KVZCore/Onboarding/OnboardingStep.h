#pragma once
// The seven steps of the first-run onboarding, in order. Raw values (and ids) are the case names;
// `fromRawValue<OnboardingStep>` accepts exactly those, case-sensitively.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class OnboardingStep { welcome, microphone, systemAudio, notifications, calendar, signIn, done };

template <>
struct WireEnumCases<OnboardingStep> {
  static constexpr std::array<std::pair<OnboardingStep, std::string_view>, 7> cases{{
      {OnboardingStep::welcome, "welcome"},
      {OnboardingStep::microphone, "microphone"},
      {OnboardingStep::systemAudio, "systemAudio"},
      {OnboardingStep::notifications, "notifications"},
      {OnboardingStep::calendar, "calendar"},
      {OnboardingStep::signIn, "signIn"},
      {OnboardingStep::done, "done"},
  }};
};

constexpr std::string_view id(OnboardingStep step) { return rawValue(step); }

}  // namespace kvz
