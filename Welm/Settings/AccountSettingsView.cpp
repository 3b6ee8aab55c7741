/*
 * Connects the account controller to the form: each redraw takes a fresh snapshot of the
 * controller and applies it to the body. Appearing starts a detached account read, and
 * disappearing or destruction cancels it through the token held here.
 */
#include "Settings/AccountSettingsView.h"

#include "Auth/AuthController.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "Platform/DetachedTask.h"
#include "Settings/AccountSettingsBody.h"

namespace welm {

AccountSettingsView::AccountSettingsView(SettingsNeighbours neighbours, QWidget* parent)
    : SettingsTab(QStringLiteral("계정"), QStringLiteral("person.crop.circle"), parent),
      n_(std::move(neighbours)),
      body_(new AccountSettingsBody()) {
  setForm(body_);
  follow(&n_.auth);
  follow(n_.hub);
  redraw();
}

AccountSettingsView::~AccountSettingsView() { disappear(); }

AccountSettingsSnapshot AccountSettingsView::snapshot() {
  AccountSettingsSnapshot s;
  s.accountLabel = n_.auth.accountLabel();
  // Without a loaded account the text stays unset, and the body hides the remaining-time row.
  if (const auto& me = n_.auth.me()) {
    s.remainingText = QString::fromStdString(kvz::MenuCopy::remainingAmount(me->remainingMinutes));
  }
  s.signedIn = n_.auth.state().isSignedIn();
  AuthController* auth = &n_.auth;
  // Synchronous: it ends before the window could close.
  s.onSignOut = [auth] { auth->signOut(); };
  SignInWindowController* signIn = &n_.signIn;
  // Captures what it needs instead of this view, so the sign-in window's callback does not depend
  // on the tab still existing. Recording starts only if both the hub and the function are there.
  s.onOpenSignIn = [auth, signIn, hub = n_.hub, startRecording = n_.startRecording] {
    signIn->show(*auth, [hub, startRecording] {
      if (hub && startRecording) startRecording();
    });
  };
  return s;
}

void AccountSettingsView::appear() {
  // Cancels an earlier read first, so appearing twice in a row leaves one uncancelled.
  disappear();
  refresh_ = CancelToken();
  startDetached(n_.auth.refreshMe(*refresh_), "settings account refresh");
}

// Does nothing without a token, so the destructor can call it after the tab has already been left.
void AccountSettingsView::disappear() {
  if (refresh_) refresh_->cancel();
  refresh_.reset();
}

void AccountSettingsView::redraw() { body_->apply(snapshot()); }

}  // namespace welm
