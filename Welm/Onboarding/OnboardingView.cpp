/*
 * Turns controller state into what the body shows, and button presses into controller calls. Each
 * change takes one path: update() builds a whole new snapshot and hands it to the body, whether a
 * controller signalled or next() moved the step. The snapshot's callbacks lead back here, where
 * ask() picks the request by the current step. Finishing is left to the owner through onFinish_.
 */
#include "Onboarding/OnboardingView.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

#include <optional>

#include "Auth/AuthController.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Onboarding/OnboardingPlan.h"
#include "Menu/PermissionsController.h"
#include "Onboarding/OnboardingBody.h"
#include "Platform/DetachedTask.h"

Q_LOGGING_CATEGORY(lcOnboardingView, "co.quorvanelab.kvz.Onboarding")

namespace welm {

using Step = kvz::OnboardingStep;

namespace {

// The fix-it whose settings a permission step's button opens once the grant was refused.
std::optional<kvz::FixIt> stepFixIt(Step step, const kvz::Permissions& permissions) {
  switch (step) {
    case Step::microphone:
      // A missing sound server wins over a refusal.
      return permissions.soundServerMissing ? kvz::FixIt::soundServerMissing : kvz::FixIt::microphoneDenied;
    case Step::notifications: return kvz::FixIt::notificationsDenied;
    case Step::calendar: return kvz::FixIt::calendarDenied;
    default: return std::nullopt;
  }
}

}  // namespace

OnboardingView::OnboardingView(PermissionsController& permissions, AuthController& auth, Step step,
                               std::function<void()> onSignIn, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      permissions_(&permissions),
      auth_(&auth),
      step_(step),
      onSignIn_(std::move(onSignIn)),
      onFinish_(std::move(onFinish)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // snapshot() runs before body_ is set, so it must not touch the body; the members it reads are
  // already initialised above.
  body_ = new OnboardingBody(snapshot());
  layout->addWidget(body_);
  // A grant answered or a sign-in redraws the current step at once.
  connect(&permissions, &PermissionsController::changed, this, &OnboardingView::update);
  connect(&auth, &AuthController::changed, this, &OnboardingView::update);
}

OnboardingSnapshot OnboardingView::snapshot() {
  OnboardingSnapshot snapshot;
  snapshot.step = step_;
  if (permissions_) snapshot.permissions = permissions_->permissions();
  if (auth_) {
    snapshot.signedIn = auth_->state().isSignedIn();
    snapshot.accountText = auth_->accountLabel();
    // Without account data minutesText stays unset, which differs from a text saying that no
    // minutes remain.
    if (const auto& me = auth_->me()) {
      snapshot.minutesText = QString::fromStdString(kvz::MenuCopy::remaining(me->remainingMinutes));
    }
  }
  if (permissions_) {
    snapshot.canOpenSoundSettings = permissions_->canFix(kvz::FixIt::systemAudioDenied);
    // Steps without a fix-it keep the default true.
    if (const auto fixIt = stepFixIt(step_, permissions_->permissions())) snapshot.canOpenStepSettings = permissions_->canFix(*fixIt);
  }
  // The callbacks capture the bare view. The body that holds them is its child, but a snapshot
  // copied elsewhere must not be run after the view is gone.
  snapshot.onAsk = [this] { ask(); };
  snapshot.onOpenSystemSettings = [this] {
    if (permissions_) permissions_->fix(kvz::FixIt::systemAudioDenied);
  };
  snapshot.onSignIn = [this] {
    if (onSignIn_) onSignIn_();
  };
  snapshot.onNext = [this] { next(); };
  snapshot.onFinish = [this] {
    if (onFinish_) onFinish_();
  };
  return snapshot;
}

// Hides QWidget::update(), so calling it on this class rebuilds the content instead of only
// scheduling a repaint.
void OnboardingView::update() { body_->apply(snapshot()); }

void OnboardingView::next() {
  // Neither going on nor skipping waits for a grant's answer.
  const std::optional<Step> following = kvz::OnboardingPlan::next(step_);
  // No following step means the walk is over.
  if (!following) {
    if (onFinish_) onFinish_();
    return;
  }
  // Set before update(), because the new snapshot reads step_.
  step_ = *following;
  update();
}

void OnboardingView::ask() {
  if (!permissions_) return;
  switch (step_) {
    case Step::microphone:
      // Nothing prompts for the microphone here: this opens the sound settings.
      permissions_->requestMicrophone();
      return;
    case Step::notifications:
      startDetached(askForNotifications(), "ask for notifications from the onboarding");
      return;
    case Step::calendar:
      askForCalendar();
      return;
    default:
      return;
  }
}

QCoro::Task<void> OnboardingView::askForNotifications() {
  // The view or the controller may be destroyed while the request waits. Both guards are locals of
  // the coroutine, so they can still be read after the view and its members are gone.
  QPointer<OnboardingView> self(this);
  QPointer<PermissionsController> permissions = permissions_;
  if (!permissions) co_return;
  co_await permissions->requestNotifications();
  // Once the view is gone, a late answer must not open the settings.
  if (!self || !permissions) co_return;
  // Still not granted after reading the service again: its settings are the only way on.
  if (permissions->permissions().notifications != kvz::Permission::granted) {
    permissions->fix(kvz::FixIt::notificationsDenied);
  }
}

// Relies on ask() having checked permissions_. The result is only logged here; the row is redrawn
// when the controller emits changed().
void OnboardingView::askForCalendar() {
  // Allowing the calendar here means wanting its prompts too.
  if (!permissions_->calendarWanted()) {
    permissions_->setCalendarWanted(true);
    permissions_->refresh();
  }
  const bool granted = permissions_->requestCalendar();
  qCInfo(lcOnboardingView, "calendar access after asking: granted=%d", granted ? 1 : 0);
}

}  // namespace welm
