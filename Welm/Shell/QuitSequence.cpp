/*
 * Ends the application once, however many requests arrive. request() lets the first one through
 * and waits for the recording to settle; tearDown() then runs from the settle callback or from the
 * timer, whichever comes first. The two flags are separate because quitting begins before the
 * teardown does. Steps left empty are skipped.
 */
#include "Shell/QuitSequence.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "co.quorvanelab.kvz.App")

void run(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

QuitSequence::QuitSequence(Steps steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {}

void QuitSequence::addCancel(std::string name, std::function<void()> cancel) {
  cancels_.push_back(Cancel{std::move(name), std::move(cancel)});
}

void QuitSequence::catchQuitEvents() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool QuitSequence::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application and so sees other objects' events too; those pass on.
  // Returning true keeps Qt's own handling from ending the loop before the steps ran.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    request("quit event");
    event->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void QuitSequence::request(const char* reason) {
  if (quitting_) {
    qCInfo(lcQuit, "already quitting; %s ignored", reason);
    return;
  }
  // Raised before settle runs, so a request made from inside it is ignored.
  quitting_ = true;
  qCInfo(lcQuit, "ending (%s)", reason);
  if (!steps_.settle) {
    tearDown();
    return;
  }
  QPointer<QuitSequence> self(this);
  steps_.settle([self] {
    if (self) self->tearDown();
  });
  // settle may have called back at once, in which case the teardown is done and needs no timer.
  if (tornDown_) return;
  // A start or a delivery that hangs must not keep the application from ending.
  QTimer::singleShot(steps_.settleBound, this, [this] {
    if (tornDown_) return;
    qCWarning(lcQuit, "the recording did not settle within %lld ms; ending without it",
              static_cast<long long>(steps_.settleBound.count()));
    tearDown();
  });
}

void QuitSequence::tearDown() {
  if (tornDown_) return;
  // Set before the first step, so a late callback or time-out during a step cannot run them again.
  tornDown_ = true;
  run(steps_.refuseHandOver);
  run(steps_.makeRecordingSafe);
  for (const Cancel& cancel : cancels_) {
    qCInfo(lcQuit, "cancelling %s", cancel.name.c_str());
    run(cancel.run);
  }
  run(steps_.hideTray);
  hideAllWindows();
  run(steps_.armDeadline);
  if (steps_.endLoop) steps_.endLoop(0);
}

void QuitSequence::hideAllWindows() {
  // hide() runs no close handler: the caption panel's refusal of the user's close stays out of it.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) widget->hide();
  }
  // Catches windows that belong to no widget; those hidden with their widget above are skipped as
  // no longer visible.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->hide();
  }
}

}  // namespace welm
