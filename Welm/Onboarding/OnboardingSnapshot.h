#pragma once
// Everything one onboarding step draws from, as a plain value: the step, the four grants, the
// account line and the actions of its buttons. The render mode builds these from fixtures.
#include <QString>

#include <functional>
#include <optional>

#include "KVZCore/Onboarding/OnboardingStep.h"
#include "KVZCore/Permissions/Permissions.h"

namespace welm {

struct OnboardingSnapshot {
  kvz::OnboardingStep step = kvz::OnboardingStep::welcome;
  kvz::Permissions permissions;
  bool signedIn = false;
  QString accountText;
  std::optional<QString> minutesText;

  // Whether the settings the system-audio step and a refused grant's step open have a program
  // here; their buttons are not offered otherwise.
  bool canOpenSoundSettings = true;
  bool canOpenStepSettings = true;

  std::function<void()> onAsk;
  std::function<void()> onOpenSystemSettings;
  std::function<void()> onSignIn;
  std::function<void()> onNext;
  std::function<void()> onFinish;
};

}  // namespace welm
