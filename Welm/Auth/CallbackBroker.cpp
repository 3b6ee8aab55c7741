/*
 * Keeps at most one sign-in wait and ends it through settle(), whatever the cause: a delivered
 * URL, the timer, a cancel, a newer wait or destruction. wait() hands out the future of the
 * promise held in pending_, and a null pending_ means nobody waits. A rejected URL leaves the wait
 * and its timer running.
 */
#include "Auth/CallbackBroker.h"

#include <QLoggingCategory>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcBroker, "co.quorvanelab.kvz.SignInCallback")
}

CallbackBroker::CallbackBroker(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), timeout_(timeout) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    qCInfo(lcBroker, "sign-in not finished in time, giving up the wait");
    settle({Outcome::Kind::timedOut, {}});
  });
}

CallbackBroker::~CallbackBroker() {
  // A finished future is the only thing an awaiting coroutine can safely resume from.
  settle({Outcome::Kind::cancelled, {}});
}

QFuture<CallbackBroker::Outcome> CallbackBroker::wait(const QString& scheme) {
  // Ends the earlier wait before pending_ is replaced; destroying its unfinished promise would
  // cancel that future without an Outcome.
  settle({Outcome::Kind::superseded, {}});
  pending_ = std::make_unique<Pending>();
  pending_->scheme = scheme;
  pending_->promise.start();
  timer_.start(timeout_);
  return pending_->promise.future();
}

void CallbackBroker::cancel() { settle({Outcome::Kind::cancelled, {}}); }

bool CallbackBroker::deliver(const QUrl& url) {
  if (!pending_) {
    qCInfo(lcBroker, "sign-in callback dropped: no sign-in is waiting");
    return false;
  }
  if (!url.isValid()) {
    qCWarning(lcBroker, "sign-in callback dropped: not a valid URL");
    return false;
  }
  if (url.scheme().compare(pending_->scheme, Qt::CaseInsensitive) != 0) {
    qCWarning(lcBroker, "sign-in callback dropped: not the awaited scheme");
    return false;
  }
  settle({Outcome::Kind::callback, url});
  return true;
}

void CallbackBroker::deliverArguments(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    // The first accepted match ends the wait, so a second one in the list is dropped unless a new
    // wait has begun by then.
    if (isCallbackArgument(argument)) deliver(QUrl(argument));
  }
}

bool CallbackBroker::isCallbackArgument(const QString& argument) {
  return argument.startsWith(QLatin1String(kScheme) + QLatin1Char(':'));
}

void CallbackBroker::settle(Outcome outcome) {
  if (!pending_) return;
  timer_.stop();
  // Detach first: the continuation of the awaiting sign-in may start a new wait.
  std::unique_ptr<Pending> done = std::move(pending_);
  // The result must go in before finish(): a finished promise takes no more results.
  done->promise.addResult(std::move(outcome));
  done->promise.finish();
}

}  // namespace welm
