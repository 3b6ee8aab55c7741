#include "Auth/SignInView.h"

#include <QVBoxLayout>

#include "Auth/AuthController.h"
#include "Auth/SignInBody.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Text/Text.h"
#include "Platform/DetachedTask.h"

namespace welm {

SignInView::SignInView(AuthController& auth, QString initialCode, QWidget* parent)
    : QWidget(parent), auth_(auth), entry_(initialCode.toStdString()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new SignInBody(snapshot());
  layout->addWidget(body_);
  connect(&auth_, &AuthController::changed, this, &SignInView::update);
}

SignInSnapshot SignInView::snapshot() {
  if (didSignIn_ && auth_.state().isSignedIn()) {
    std::optional<QString> minutes;
    if (auth_.me()) minutes = QString::fromStdString(kvz::MenuCopy::remaining(auth_.me()->remainingMinutes));
    SignInSnapshot snapshot = SignInSnapshot::success(auth_.accountLine(), minutes);
    snapshot.canStartRecording = !recording_;
    snapshot.onStartRecording = [this] {
      if (onStartRecording) onStartRecording();
    };
    snapshot.onClose = [this] {
      if (onClose) onClose();
    };
    return snapshot;
  }
  SignInSnapshot snapshot;
  snapshot.codeText = QString::fromStdString(entry_.text);
  snapshot.caret = entry_.caret;
  snapshot.working = auth_.working();
  snapshot.waitingForBrowser = auth_.webSignInWaiting();
  snapshot.pairing = auth_.pairingInFlight();
  snapshot.errorText = auth_.errorMessage();
  snapshot.connectEnabled = kvz::PairingCodeInput::isComplete(entry_.text) && canPair();
  snapshot.onApple = [this] { start(Operation::apple); };
  snapshot.onGoogle = [this] { start(Operation::google); };
  snapshot.onSubmit = [this] { submit(); };
  snapshot.onCancelSignIn = [this] { auth_.cancelSignIn(); };
  snapshot.onCodeEdited = [this](const QString& text, int caret) {
    const std::string before = entry_.text;
    entry_ = kvz::PairingCodeInput::Entry(text.toStdString(), caret);
    // An error about the code typed before does not stand for a new one.
    if (entry_.text != before) auth_.clearErrorMessage();
    update();
  };
  return snapshot;
}

void SignInView::update() { body_->apply(snapshot()); }

void SignInView::setRecording(bool recording) {
  if (recording_ == recording) return;
  recording_ = recording;
  update();
}

bool SignInView::canPair() const {
  // A web sign-in that waits for the browser gives way to a code (the newer sign-in wins); any
  // other running sign-in blocks a second pairing request.
  return !auth_.working() || auth_.webSignInWaiting();
}

void SignInView::submit() {
  // An incomplete code is swallowed without a message (the connect button shows it disabled).
  if (!kvz::PairingCodeInput::isComplete(entry_.text) || !canPair()) return;
  start(Operation::code);
}

void SignInView::start(Operation operation) {
  const QString code = QString::fromStdString(kvz::PairingCodeInput::stripDashes(entry_.text));
  startDetached(runAndMark(operation, code), "sign-in from the sign-in window");
}

QCoro::Task<void> SignInView::runAndMark(Operation operation, QString code) {
  QPointer<SignInView> self(this);
  AuthController* auth = &auth_;
  kvz::SignInCopy::Method method = kvz::SignInCopy::Method::phoneCode;
  bool succeeded = false;
  // Each operation is built outside the co_await expression (see AuthController::perform).
  if (operation == Operation::code) {
    succeeded = co_await auth->signIn(code);
  } else if (operation == Operation::apple) {
    method = kvz::SignInCopy::Method::apple;
    std::function<QCoro::Task<void>()> run = [auth] { return auth->signInWithApple(); };
    succeeded = co_await auth->perform(std::move(run));
  } else {
    method = kvz::SignInCopy::Method::google;
    std::function<QCoro::Task<void>()> run = [auth] { return auth->signInWithGoogle(); };
    succeeded = co_await auth->perform(std::move(run));
  }
  if (!self) co_return;
  // Only an operation that itself succeeded counts: an earlier session that is still signed in
  // must not turn a failed attempt into "연결됐어요".
  if (!succeeded || !auth_.state().isSignedIn()) co_return;
  didSignIn_ = true;
  entry_ = kvz::PairingCodeInput::Entry(std::string(), 0);
  auth_.setSignedInMethod(method);  // emits changed(), which redraws
  update();
}

}  // namespace welm
