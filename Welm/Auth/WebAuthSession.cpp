/*
 * Runs one browser sign-in as a coroutine: it checks the address and the callback scheme,
 * registers a wait with the broker, opens the page, then turns the broker's outcome into a Result.
 * The default opener blocks a worker thread, not the caller. The broker is shared between
 * attempts, so this code cancels its wait only while its own outcome is unfinished.
 */
#include "Auth/WebAuthSession.h"

#include "Auth/CallbackBroker.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <qcoro/qcorofuture.h>

#include <optional>
#include <string>

#include "Platform/ChildProgram.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcWebAuth, "co.quorvanelab.kvz.WebAuth")

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

WebAuthSession::Result failed(const char* text) {
  return {WebAuthSession::Result::Kind::failed, {}, QString::fromUtf8(text)};
}

WebAuthSession::Result cancelled() { return {WebAuthSession::Result::Kind::cancelled, {}, {}}; }

// Blocks a worker for up to `answerTime`. xdg-open exits once the desktop's handler took the page,
// with a status other than 0 when nothing could open it.
bool openWithDesktop(const std::string& address, std::chrono::milliseconds answerTime) {
  std::optional<ChildProgram> opener = ChildProgram::start("xdg-open", {address}, {});
  if (!opener) {
    qCWarning(lcWebAuth, "could not start xdg-open");
    return false;
  }
  const std::optional<int> status = opener->wait(answerTime);
  if (!status) {
    // A browser started in the foreground keeps xdg-open running until it closes.
    opener->leaveRunning();
    return true;
  }
  if (*status != 0) qCWarning(lcWebAuth, "the desktop could not open the sign-in page (xdg-open status %d)", *status);
  return *status == 0;
}
}  // namespace

WebAuthSession::WebAuthSession(CallbackBroker& broker, BrowserOpener opener)
    : broker_(broker), opener_(std::move(opener)) {}

bool WebAuthSession::isOpenable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool WebAuthSession::isRoutedScheme(const QString& scheme) {
  return scheme.compare(QLatin1String(CallbackBroker::kScheme), Qt::CaseInsensitive) == 0;
}

WebAuthSession::BrowserOpener WebAuthSession::defaultOpener(std::chrono::milliseconds answerTime) {
  return [answerTime](const QUrl& url) {
    // Converted before the worker starts, so the job owns its string and does not depend on the
    // caller's URL.
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    return runOnWorker([address = std::move(address), answerTime] { return openWithDesktop(address, answerTime); });
  };
}

WebAuthSession::BrowserOpener WebAuthSession::answeringAtOnce(std::function<bool(const QUrl&)> open) {
  // Here `open` runs on the calling thread and has returned before the future exists.
  return [open = std::move(open)](const QUrl& url) { return QtFuture::makeReadyFuture(open(url)); };
}

// The arguments are taken by value because the coroutine uses them after it suspends. The session
// and its broker must outlive the opening step, which reads members on both sides of the
// suspension.
QCoro::Task<WebAuthSession::Result> WebAuthSession::authorize(QUrl url, QString callbackScheme, CancelToken cancel) {
  if (!isOpenable(url)) {
    qCWarning(lcWebAuth, "sign-in page refused: not https");
    co_return failed(kOpenFailedText);
  }
  if (!isRoutedScheme(callbackScheme)) {
    qCWarning(lcWebAuth, "sign-in refused: callback scheme is not routed to this application");
    co_return failed(kOpenFailedText);
  }
  // Checked before the broker is touched, so an attempt already cancelled registers no wait.
  if (cancel.isCancelled()) co_return cancelled();
  // Wait before opening, so that even an instant callback finds its waiter.
  QFuture<CallbackBroker::Outcome> outcome = broker_.wait(callbackScheme);
  CallbackBroker* broker = &broker_;
  // Ends this attempt's wait only: once it is over, the broker may wait for a newer one.
  const CancelToken::Registration endOnCancel = cancel.onCancel([broker, outcome] {
    if (!outcome.isFinished()) broker->cancel();
  });
  const bool opened = co_await opener_(url);
  // The outcome may arrive while the opener is still being awaited. A finished one takes
  // precedence over a failed open and is handled below.
  if (!opened && !outcome.isFinished()) {
    qCWarning(lcWebAuth, "could not open the default browser");
    // Ends the wait that no page will answer; the attempt still reports a failure, so the user
    // gets a message.
    broker_.cancel();
    co_return failed(kOpenFailedText);
  }
  if (opened) qCInfo(lcWebAuth, "sign-in page opened in the browser");
  const CallbackBroker::Outcome done = co_await outcome;
  switch (done.kind) {
    case CallbackBroker::Outcome::Kind::callback:
      co_return Result{Result::Kind::callback, done.url, {}};
    case CallbackBroker::Outcome::Kind::timedOut:
      co_return failed(kNotFinishedText);
    // Both end without a message, through the shared return after the switch.
    case CallbackBroker::Outcome::Kind::superseded:
    case CallbackBroker::Outcome::Kind::cancelled:
      break;
  }
  co_return cancelled();
}

}  // namespace welm
