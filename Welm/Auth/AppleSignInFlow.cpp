/*
 * Runs one browser sign-in and returns the session token from the callback URL. run() makes a
 * random state, puts it into the authorization URL, waits in WebAuthSession for the callback and
 * then reads its query. The state is compared before the error and token items are looked at, so a
 * link from elsewhere can neither supply a token nor choose the message. Unsuccessful outcomes
 * leave as a Failure, whose description() becomes the text on the sign-in form.
 */
#include "Auth/AppleSignInFlow.h"

#include "API/AppConfig.h"
#include "BuildConfig.h"
#include "Platform/SecureRandom.h"
#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"

#include <QLoggingCategory>
#include <system_error>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcApple, "co.quorvanelab.kvz.Auth")

constexpr const char* kDefaultClientId = "co.quorvanelab.kvz.web";

// Query values are encoded fully except for characters that are plainly safe in a query; "&",
// "=", "+", "#" and "%" inside a value never change the query's meaning.
QByteArray encodedItem(const char* name, const QString& value) {
  // The value a&b=c+d becomes a%26b%3Dc%2Bd. A "%" is encoded as well, so an escape already in the
  // redirect address, such as %20, travels as %2520 and is intact after the receiver decodes once.
  return QByteArray(name) + '=' + QUrl::toPercentEncoding(value, "-._~:/?@!$'()*,;");
}

QString clientId() {
  const QString key = QStringLiteral("APPLE_SERVICES_CLIENT_ID");
  if (auto value = AppConfig::environmentValue(key)) return *value;
  if (auto value = AppConfig::infoPlistValue(key)) return *value;
  return QString::fromLatin1(kDefaultClientId);
}
}  // namespace

std::optional<QString> AppleSignInFlow::Failure::description() const {
  switch (kind_) {
    case Kind::server:
    case Kind::underlying:
      return payload_;
    case Kind::cancelled:
      // AuthController::failureText() passes this on, so a cancelled run leaves the form without
      // an error message.
      return std::nullopt;
    case Kind::stateMismatch:
      return QStringLiteral("로그인 응답이 이 창에서 시작한 것이 아니에요. 다시 시도해 주세요.");
    case Kind::noToken:
      break;
  }
  return QStringLiteral("Apple 로그인을 끝내지 못했어요.");
}

AppleSignInFlow::AppleSignInFlow(WebAuthSession& session, QUrl authorizeEndpoint)
    : session_(session), authorizeEndpoint_(std::move(authorizeEndpoint)) {}

QUrl AppleSignInFlow::defaultAuthorizeEndpoint() {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QString::fromUtf8(build::kAppleAuthorizeHost));
  url.setPath(QStringLiteral("/auth/authorize"));
  return url;
}

QUrl AppleSignInFlow::redirectUri(const QUrl& apiBase) {
  QUrl url = apiBase;
  QString path = url.path();
  // Without this slash a base path of /api would run into the next segment as /apiv1. Both /api
  // and /api/ give /api/v1/auth/apple/callback, and an empty path gives /v1/auth/apple/callback.
  if (!path.endsWith('/')) path += '/';
  url.setPath(path + QStringLiteral("v1/auth/apple/callback"));
  return url;
}

QUrl AppleSignInFlow::authorizationUrl(const QString& state) const {
  if (!authorizeEndpoint_.isValid()) return {};
  const QUrl redirect = redirectUri(AppConfig::apiBaseURL());
  if (!redirect.isValid()) return {};
  const QByteArray query = encodedItem("response_type", QStringLiteral("code id_token")) + '&' +
                           encodedItem("response_mode", QStringLiteral("form_post")) + '&' +
                           encodedItem("client_id", clientId()) + '&' +
                           encodedItem("redirect_uri", redirect.toString(QUrl::FullyEncoded)) + '&' +
                           encodedItem("scope", QStringLiteral("email")) + '&' + encodedItem("state", state);
  QUrl url = authorizeEndpoint_;
  // This replaces a query the endpoint may already have. The text is encoded by now, so StrictMode
  // takes it without the repairs of the tolerant mode.
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

QString AppleSignInFlow::makeState() {
  // 24 bytes are eight groups of three, and each group gives four characters, so the 32 characters
  // need no padding. The URL-safe alphabet adds only "-" and "_", which encodedItem() leaves
  // alone, so the state can be compared as plain text on return.
  return QString::fromLatin1(
      SecureRandom::bytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QList<AppleSignInFlow::QueryItem> AppleSignInFlow::queryItems(const QUrl& url) {
  QList<QueryItem> items;
  if (!url.hasQuery()) return items;
  // Splitting must come before decoding, or an escaped "&" inside a value would act as a
  // separator: a=1%262&b yields a with the value 1&2, and b with none. The fully encoded query is
  // ASCII, so toLatin1() loses nothing.
  const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
  for (const QByteArray& piece : query.split('&')) {
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0) {
      items.append({QUrl::fromPercentEncoding(piece), std::nullopt});
    } else {
      items.append({QUrl::fromPercentEncoding(piece.left(equals)), QUrl::fromPercentEncoding(piece.mid(equals + 1))});
    }
  }
  return items;
}

std::optional<QString> AppleSignInFlow::queryValue(const QString& name, const QList<QueryItem>& items) {
  for (const QueryItem& item : items) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

QCoro::Task<QString> AppleSignInFlow::run(CancelToken cancel) {
  QString state;
  try {
    // A failing random source ends the attempt; there is no fallback to a weaker state.
    state = makeState();
  } catch (const std::system_error& error) {
    qCWarning(lcApple, "no secure random bytes for the sign-in state: %s", error.what());
    throw Failure::noToken();
  }
  const QUrl url = authorizationUrl(state);
  if (!url.isValid()) throw Failure::noToken();

  const WebAuthSession::Result result = co_await session_.authorize(url, QString::fromLatin1(CallbackBroker::kScheme), cancel);
  if (result.kind == WebAuthSession::Result::Kind::cancelled) throw Failure::cancelled();
  if (result.kind == WebAuthSession::Result::Kind::failed) throw Failure::underlying(result.message);

  const QList<QueryItem> items = queryItems(result.callback);
  // The state comes first: on this desktop any page can open a "kvz:" link.
  const std::optional<QString> returnedState = queryValue(QStringLiteral("state"), items);
  // A missing state counts as a wrong one. Either ends this attempt instead of waiting for another
  // callback.
  if (!returnedState || *returnedState != state) {
    qCWarning(lcApple, "Apple sign-in callback with a foreign state ignored");
    throw Failure::stateMismatch();
  }
  // The value from the URL is only compared, never shown or logged; the form gets one of two fixed
  // texts. An empty value still counts as an error, but an item without "=" does not.
  if (const auto error = queryValue(QStringLiteral("error"), items)) {
    qCWarning(lcApple, "Apple sign-in failed on the server");
    throw Failure::server(*error == QLatin1String("auth_failed")
                              ? QStringLiteral("Apple 로그인을 확인하지 못했어요. 다시 시도해 주세요.")
                              : QStringLiteral("Apple 로그인에 실패했어요. 잠시 뒤에 다시 해주세요."));
  }
  const std::optional<QString> token = queryValue(QStringLiteral("token"), items);
  // An empty token is treated like a missing one, so callers never receive an empty string as a
  // success.
  if (token && !token->isEmpty()) co_return *token;
  throw Failure::noToken();
}

}  // namespace welm
