#pragma once
// What the hub, the popover and the settings window use of the onboarding window.
#include <functional>
#include <optional>

#include <QObject>

#include "KVZCore/Onboarding/OnboardingStep.h"

namespace welm {

class AuthController;
class PermissionsController;

class OnboardingPresenter : public QObject {
  Q_OBJECT

 public:
  using SignInAction = std::function<void()>;

  using QObject::QObject;

  // The user finished the first-run walk ("kvz.mac.onboardingComplete").
  virtual bool isComplete() const = 0;
  // Brings the window to the front, or creates it at `start`, else at the resume step once
  // completed before, else at the welcome step. `signIn` runs for the sign-in step's button.
  virtual void show(PermissionsController& permissions, AuthController& auth,
                    std::optional<kvz::OnboardingStep> start, SignInAction signIn) = 0;

 signals:
  void changed();
};

}  // namespace welm
