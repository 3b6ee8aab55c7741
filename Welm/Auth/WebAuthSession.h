#pragma once
// Web sign-in through the user's default browser: opens the authorization page and waits for the
// browser to come back to us with a "kvz:" callback (through the desktop's scheme handler and the
// single-instance forwarding). The system browser shares its cookies with the user, so there is
// no "ephemeral" session here; we do not embed a web view to get one.
#include <QFuture>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

#include "Platform/CancelToken.h"

namespace welm {

class CallbackBroker;

class WebAuthSession {
 public:
  // Opens a URL outside the application; the future answers false when nothing could open it.
  using BrowserOpener = std::function<QFuture<bool>(const QUrl&)>;

  struct Result {
    enum class Kind { callback, cancelled, failed };
    Kind kind = Kind::failed;
    QUrl callback;    // for `callback`
    QString message;  // Korean text for `failed`
  };

  static constexpr const char* kNotFinishedText = "로그인이 끝나지 않았어요.";
  static constexpr const char* kOpenFailedText = "로그인 페이지를 열지 못했어요.";
  // How long the default opener waits for the desktop's opener to answer. One that still runs
  // then has started a browser in the foreground, which counts as opened.
  static constexpr std::chrono::milliseconds kOpenerAnswerTime{3000};

  explicit WebAuthSession(CallbackBroker& broker, BrowserOpener opener = defaultOpener());

  // Opens `url` and waits for a callback with `callbackScheme`. Fails at once, without opening
  // anything, when the URL is not https (or plain http to a loopback host) or the scheme is not
  // one the desktop routes back to this application. A newer sign-in or `cancel` ends this one
  // as `cancelled` (a cancel before the start opens nothing); nobody finishing it in time ends it
  // as failed with kNotFinishedText.
  QCoro::Task<Result> authorize(QUrl url, QString callbackScheme, CancelToken cancel = {});

  static bool isOpenable(const QUrl& url);
  static bool isRoutedScheme(const QString& scheme);
  // Runs the desktop's `xdg-open` with the URL as one argument and reads its exit status, waiting
  // at most kOpenerAnswerTime, or `answerTime` (tests on a busy machine give it longer).
  static BrowserOpener defaultOpener() { return defaultOpener(kOpenerAnswerTime); }
  static BrowserOpener defaultOpener(std::chrono::milliseconds answerTime);
  // An opener that answers at once with what `open` returns (tests and other synchronous openers).
  static BrowserOpener answeringAtOnce(std::function<bool(const QUrl&)> open);

 private:
  CallbackBroker& broker_;
  BrowserOpener opener_;
};

}  // namespace welm
