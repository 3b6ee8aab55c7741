#pragma once
// The onboarding window's root: holds the current step, builds the body's snapshots from the
// permissions and account controllers and redraws when either changes, and runs the steps'
// actions (asking for a grant, opening the sound settings, moving on). Main thread only.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

#include "KVZCore/Onboarding/OnboardingStep.h"
#include "Onboarding/OnboardingSnapshot.h"

namespace welm {

class AuthController;
class OnboardingBody;
class PermissionsController;

class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  OnboardingView(PermissionsController& permissions, AuthController& auth, kvz::OnboardingStep step,
                 std::function<void()> onSignIn, std::function<void()> onFinish, QWidget* parent = nullptr);

  kvz::OnboardingStep step() const { return step_; }
  OnboardingBody* body() const { return body_; }
  OnboardingSnapshot snapshot();

 private:
  void update();
  void next();
  void ask();
  void askForCalendar();
  QCoro::Task<void> askForNotifications();

  // Both outlive the window in the application; guarded all the same, as shutdown order varies.
  QPointer<PermissionsController> permissions_;
  QPointer<AuthController> auth_;
  kvz::OnboardingStep step_;
  std::function<void()> onSignIn_;
  std::function<void()> onFinish_;
  OnboardingBody* body_;
};

}  // namespace welm
