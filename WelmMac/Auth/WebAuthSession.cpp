/*
 * Runs one web sign-in through the user's default browser. A request passes the checks on its page
 * URL and callback scheme first, and only then is a waiter registered with the broker and the page
 * opened, so a refused request never touches the broker. The coroutine then stays suspended until
 * the broker settles the outcome, which becomes a callback with its URL, a failure with a text for
 * the user, or a cancellation with neither.
 */
#include "Auth/WebAuthSession.h"

#include "Auth/CallbackBroker.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QLoggingCategory>
#include <qcoro/qcorofuture.h>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcWebAuth, "co.quorvanelab.kvz.mac.WebAuth")

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

WebAuthSession::Result failed(const char* text) {
  return {WebAuthSession::Result::Kind::failed, {}, QString::fromUtf8(text)};
}
}  // namespace

WebAuthSession::WebAuthSession(CallbackBroker& broker, BrowserOpener opener)
    : broker_(broker), opener_(std::move(opener)) {}

bool WebAuthSession::isOpenable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  // QUrl lowercases the scheme when it parses, so the exact comparison also accepts "HTTPS".
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool WebAuthSession::isRoutedScheme(const QString& scheme) {
  return scheme.compare(QLatin1String(CallbackBroker::kScheme), Qt::CaseInsensitive) == 0;
}

WebAuthSession::BrowserOpener WebAuthSession::defaultOpener() {
  // Goes through the desktop's URL handler (portal or xdg-open with the URL as one argument).
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QCoro::Task<WebAuthSession::Result> WebAuthSession::authorize(QUrl url, QString callbackScheme) {
  if (!isOpenable(url)) {
    qCWarning(lcWebAuth, "sign-in page refused: not https");
    co_return failed(kOpenFailedText);
  }
  if (!isRoutedScheme(callbackScheme)) {
    qCWarning(lcWebAuth, "sign-in refused: callback scheme is not routed to this application");
    co_return failed(kOpenFailedText);
  }
  // Wait before opening, so that even an instant callback finds its waiter.
  QFuture<CallbackBroker::Outcome> outcome = broker_.wait(callbackScheme);
  if (!opener_(url)) {
    qCWarning(lcWebAuth, "could not open the default browser");
    // The waiter already exists at this point; without the cancel it would stay registered for a
    // page that never opened.
    broker_.cancel();
    co_return failed(kOpenFailedText);
  }
  qCInfo(lcWebAuth, "sign-in page opened in the browser");
  const CallbackBroker::Outcome done = co_await outcome;
  switch (done.kind) {
    case CallbackBroker::Outcome::Kind::callback:
      co_return Result{Result::Kind::callback, done.url, {}};
    case CallbackBroker::Outcome::Kind::timedOut:
      co_return failed(kNotFinishedText);
    // Both end the attempt without an error text, so they share the cancelled result below.
    case CallbackBroker::Outcome::Kind::superseded:
    case CallbackBroker::Outcome::Kind::cancelled:
      break;
  }
  co_return Result{Result::Kind::cancelled, {}, {}};
}

}  // namespace welm
