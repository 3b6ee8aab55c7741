#include "Auth/SignInWindowController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "Auth/AuthController.h"
#include "Auth/SignInBody.h"
#include "Auth/SignInView.h"

namespace welm {

SignInWindowController::SignInWindowController(QObject* parent) : QObject(parent) {}

SignInWindowController::~SignInWindowController() { delete window_.data(); }

void SignInWindowController::show(AuthController& auth, std::function<void()> onStartRecording) {
  if (window_) {
    window_->show();
    window_->raise();
    // A desktop may refuse to hand over the focus; the window is shown and raised either way.
    window_->activateWindow();
    return;
  }
  build(auth, std::move(onStartRecording));
  fitToContent();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SignInWindowController::setRecording(bool recording) {
  recording_ = recording;
  if (view_) view_->setRecording(recording);
}

void SignInWindowController::build(AuthController& auth, std::function<void()> onStartRecording) {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::CustomizeWindowHint);
  window->setWindowTitle(QStringLiteral("웰름(Welm) 로그인"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // A fresh form starts without the error of an attempt made in a window closed since.
  auth.clearErrorMessage();
  auto* view = new SignInView(auth);
  view->setRecording(recording_);
  layout->addWidget(view);
  window->installEventFilter(this);

  QPointer<SignInWindowController> self(this);
  view->onStartRecording = [self, onStartRecording = std::move(onStartRecording)] {
    if (onStartRecording) onStartRecording();
    if (self) self->discard();
  };
  view->onClose = [self] {
    if (self) self->discard();
  };
  connect(view->body(), &SignInBody::contentResized, this, &SignInWindowController::fitToContent);
  window_ = window;
  view_ = view;
  auth_ = &auth;
}

void SignInWindowController::fitToContent() {
  if (!window_ || !view_) return;
  SignInBody* body = view_->body();
  if (QLayout* layout = body->layout()) layout->invalidate();
  const int width = body->width() > 0 ? std::max(body->width(), body->minimumWidth()) : body->minimumWidth();
  const int height = body->heightForWidth(width);
  // Not resizable: fixed to the content's size, which follows a page change.
  window_->setFixedSize(width, height);
}

void SignInWindowController::cancelWaitingSignIn() {
  if (auth_) auth_->cancelSignIn();
}

void SignInWindowController::discard() {
  QWidget* window = window_;
  window_ = nullptr;
  view_ = nullptr;
  if (!window) return;
  window->hide();
  window->deleteLater();
}

bool SignInWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      cancelWaitingSignIn();
      window_->hide();
      return true;
    }
  }
  // The browser gives the user no way back to a closed window: closing it gives up the wait.
  if (watched == window_ && event->type() == QEvent::Close) cancelWaitingSignIn();
  return QObject::eventFilter(watched, event);
}

}  // namespace welm
