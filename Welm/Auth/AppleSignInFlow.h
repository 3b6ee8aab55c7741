#pragma once
// Sign in with Apple on the web: Apple posts its answer to the backend, which sends the browser on
// to a "kvz:" URL carrying the backend's session token. One flow per attempt.
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

#include "Platform/CancelToken.h"

namespace welm {

class WebAuthSession;

class AppleSignInFlow {
 public:
  class Failure : public std::exception {
   public:
    enum class Kind { server, underlying, cancelled, stateMismatch, noToken };

    static Failure server(QString text) { return {Kind::server, std::move(text)}; }
    static Failure underlying(QString text) { return {Kind::underlying, std::move(text)}; }
    static Failure cancelled() { return {Kind::cancelled, {}}; }
    static Failure stateMismatch() { return {Kind::stateMismatch, {}}; }
    static Failure noToken() { return {Kind::noToken, {}}; }

    Kind kind() const { return kind_; }
    // The Korean text for the sign-in form; none for `cancelled`.
    std::optional<QString> description() const;
    const char* what() const noexcept override { return "Apple sign-in failed"; }

   private:
    Failure(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    QString payload_;
  };

  // One query item of a callback URL; `value` is none for an item without "=".
  struct QueryItem {
    QString name;
    std::optional<QString> value;
  };

  // `authorizeEndpoint` is Apple's web authorization page (tests point it at the stand-in).
  explicit AppleSignInFlow(WebAuthSession& session, QUrl authorizeEndpoint = defaultAuthorizeEndpoint());

  // The backend's session token. Throws Failure only; a cancelled run ends as `cancelled`.
  QCoro::Task<QString> run(CancelToken cancel = {});

  // The authorization URL for `state`, with the six query items in their fixed order, or an
  // invalid URL when it cannot be formed.
  QUrl authorizationUrl(const QString& state) const;

  static QUrl defaultAuthorizeEndpoint();
  // The backend's callback under the API base URL, after any sub-path of it.
  static QUrl redirectUri(const QUrl& apiBase);
  // 24 random bytes from the kernel as 32 characters of URL-safe Base64.
  static QString makeState();

  // The query items of a URL in order (percent-decoded, "+" kept), empty without a query.
  static QList<QueryItem> queryItems(const QUrl& url);
  // The first item called `name`: its value, or none when there is no such item or it has none.
  static std::optional<QString> queryValue(const QString& name, const QList<QueryItem>& items);

 private:
  WebAuthSession& session_;
  QUrl authorizeEndpoint_;
};

}  // namespace welm
