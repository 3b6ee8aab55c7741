/*
 * Runs one browser sign-in in order: the backend's start call, the browser session, the check of
 * the returned state, then the reading of an error or token from the callback. A step that fails
 * ends the run with an exception, so the token is returned only after the state matched. Failure
 * carries the text for the form.
 */
#include "Auth/GoogleSignInFlow.h"

#include "API/APIClient.h"
#include "Auth/AppleSignInFlow.h"
#include "Auth/WebAuthSession.h"

#include <QLoggingCategory>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcGoogle, "co.quorvanelab.kvz.Auth")

const QString kNotConfiguredText = QStringLiteral("서버에 Google 로그인 설정이 없어요. Apple이나 폰 코드로 연결해 주세요.");
}  // namespace

// noToken leaves the switch for the general text at the end.
std::optional<QString> GoogleSignInFlow::Failure::description() const {
  switch (kind_) {
    case Kind::server:
    case Kind::underlying:
      return payload_;
    case Kind::notConfigured:
      return kNotConfiguredText;
    case Kind::cancelled:
      return std::nullopt;
    case Kind::stateMismatch:
      return QStringLiteral("로그인 응답이 이 창에서 시작한 것이 아니에요. 다시 시도해 주세요.");
    case Kind::noToken:
      break;
  }
  return QStringLiteral("Google 로그인을 끝내지 못했어요.");
}

GoogleSignInFlow::GoogleSignInFlow(APIClient& api, WebAuthSession& session) : api_(api), session_(session) {}

// A code not listed here gets the general text instead of being shown raw.
QString GoogleSignInFlow::message(const QString& code) {
  if (code == QLatin1String("bad_oauth_state")) return QStringLiteral("로그인 시간이 지났어요. 다시 시도해 주세요.");
  if (code == QLatin1String("oauth_exchange_failed")) {
    return QStringLiteral("Google 로그인을 확인하지 못했어요. 다시 시도해 주세요.");
  }
  if (code == QLatin1String("google_not_configured")) return kNotConfiguredText;
  if (code == QLatin1String("too_many_attempts")) return QStringLiteral("시도가 너무 많아요. 잠시 뒤에 다시 해주세요.");
  return QStringLiteral("Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요.");
}

// The coroutine uses session_ after it resumes from the start call, so this object must outlive
// the returned task.
QCoro::Task<QString> GoogleSignInFlow::run(CancelToken cancel) {
  kvz::GoogleMacStartResponse start;
  std::optional<kvz::ApiError> refused;
  try {
    start = co_await api_.startGoogleSignIn(cancel);
  } catch (const kvz::ApiError& error) {
    refused = error;
  }
  if (refused) {
    qCWarning(lcGoogle, "Google sign-in start refused by the backend");
    // Has a kind of its own, so a caller can tell it from other refusals; the text is the one
    // message() gives for this code.
    if (refused->error == "google_not_configured") throw Failure::notConfigured();
    throw Failure::server(message(QString::fromStdString(refused->error)));
  }

  const QUrl url(QString::fromStdString(start.authorizeUrl), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) throw Failure::noToken();
  const QString expectedState = QString::fromStdString(start.state);
  // An empty state would let any "kvz:" link with an empty state complete this sign-in.
  if (expectedState.isEmpty()) throw Failure::noToken();

  // The session refuses, before any browser opens, an address that is not https and a callback
  // scheme that the desktop does not route back to us.
  const WebAuthSession::Result result =
      co_await session_.authorize(url, QString::fromStdString(start.callbackScheme), cancel);
  if (result.kind == WebAuthSession::Result::Kind::cancelled) throw Failure::cancelled();
  if (result.kind == WebAuthSession::Result::Kind::failed) throw Failure::underlying(result.message);

  const auto items = AppleSignInFlow::queryItems(result.callback);
  const std::optional<QString> returnedState = AppleSignInFlow::queryValue(QStringLiteral("state"), items);
  // Compared before error or token is read, so a callback with another state can neither supply a
  // token nor pick the error text. With "abc" expected, "abd", "ABC" and a missing state all end
  // as a mismatch.
  if (!returnedState || *returnedState != expectedState) {
    qCWarning(lcGoogle, "Google sign-in callback with a foreign state ignored");
    throw Failure::stateMismatch();
  }
  // An error wins over a token in the same callback. access_denied counts as a cancel, so the form
  // gets no text for it.
  if (const auto error = AppleSignInFlow::queryValue(QStringLiteral("error"), items)) {
    if (*error == QLatin1String("access_denied")) throw Failure::cancelled();
    qCWarning(lcGoogle, "Google sign-in failed on the server");
    throw Failure::server(message(*error));
  }
  const std::optional<QString> token = AppleSignInFlow::queryValue(QStringLiteral("token"), items);
  if (token && !token->isEmpty()) co_return *token;
  throw Failure::noToken();
}

}  // namespace welm
