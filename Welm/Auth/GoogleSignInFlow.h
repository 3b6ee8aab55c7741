#pragma once
// Sign in with Google, started by the backend: it prepares the authorization address, the state
// and the callback scheme; the browser comes back with the backend's session token. One flow per
// attempt.
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

#include "Platform/CancelToken.h"

namespace welm {

class APIClient;
class WebAuthSession;

class GoogleSignInFlow {
 public:
  class Failure : public std::exception {
   public:
    enum class Kind { server, underlying, notConfigured, cancelled, stateMismatch, noToken };

    static Failure server(QString text) { return {Kind::server, std::move(text)}; }
    static Failure underlying(QString text) { return {Kind::underlying, std::move(text)}; }
    static Failure notConfigured() { return {Kind::notConfigured, {}}; }
    static Failure cancelled() { return {Kind::cancelled, {}}; }
    static Failure stateMismatch() { return {Kind::stateMismatch, {}}; }
    static Failure noToken() { return {Kind::noToken, {}}; }

    Kind kind() const { return kind_; }
    // The Korean text for the sign-in form; none for `cancelled`.
    std::optional<QString> description() const;
    const char* what() const noexcept override { return "Google sign-in failed"; }

   private:
    Failure(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    QString payload_;
  };

  GoogleSignInFlow(APIClient& api, WebAuthSession& session);

  // The backend's session token. Throws Failure; a transport or decoding failure of the start
  // call passes through unchanged.
  QCoro::Task<QString> run(CancelToken cancel = {});

  // The Korean text for a server error code (exact match).
  static QString message(const QString& code);

 private:
  APIClient& api_;
  WebAuthSession& session_;
};

}  // namespace welm
