#pragma once
// The seven steps of the first-run onboarding, in order. Raw values (and ids) are the case names;
// `fromRawValue<MacOnboardingStep>` accepts exactly those, case-sensitively.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MacOnboardingStep { welcome, microphone, systemAudio, notifications, calendar, signIn, done };

template <>
struct WireEnumCases<MacOnboardingStep> {
  static constexpr std::array<std::pair<MacOnboardingStep, std::string_view>, 7> cases{{
      {MacOnboardingStep::welcome, "welcome"},
      {MacOnboardingStep::microphone, "microphone"},
      {MacOnboardingStep::systemAudio, "systemAudio"},
      {MacOnboardingStep::notifications, "notifications"},
      {MacOnboardingStep::calendar, "calendar"},
      {MacOnboardingStep::signIn, "signIn"},
      {MacOnboardingStep::done, "done"},
  }};
};

constexpr std::string_view id(MacOnboardingStep step) { return rawValue(step); }

}  // namespace kvz
