#pragma once
// The application's one holder of the signed-in account: sign-in state, the account view from
// the backend, the busy flag and the error text of the sign-in form. Restores the account at
// launch, refreshes it, signs out, and runs the three ways of signing in. Main thread only;
// every change of a published value emits changed().
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "KVZCore/Wire/ApiError.h"
#include "KVZCore/Account/MacSignInCopy.h"
#include "KVZCore/Wire/MeView.h"
#include "Platform/CancelToken.h"

namespace welm {

class APIClient;
class WebAuthSession;

class AuthController : public QObject {
  Q_OBJECT
 public:
  // Signed in with a user id, or signed out.
  struct State {
    std::optional<QString> userId;  // none = signed out

    static State signedOut() { return {}; }
    static State signedIn(QString id) { return {std::move(id)}; }
    bool isSignedIn() const { return userId.has_value(); }
    bool operator==(const State&) const = default;
  };

  // `appleAuthorizeEndpoint` is Apple's web authorization page (tests point it elsewhere).
  AuthController(APIClient& api, WebAuthSession& webAuth,
                 QUrl appleAuthorizeEndpoint = defaultAppleAuthorizeEndpoint(), QObject* parent = nullptr);

  const State& state() const { return state_; }
  const std::optional<kvz::MeView>& me() const { return me_; }
  bool working() const { return working_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  std::optional<kvz::MacSignInCopy::Method> signedInMethod() const { return signedInMethod_; }
  // Set by the sign-in window after a sign-in succeeded.
  void setSignedInMethod(std::optional<kvz::MacSignInCopy::Method> method);

  // Called after a sign-in operation ends signed in, with the user id.
  std::function<void(const QString&)> onSignedIn;
  // Called at the end of every sign-out, also the automatic one on a rejected token.
  std::function<void()> onSignedOut;

  // Launch-time restore: the cached user id when a token is stored, then a refresh.
  QCoro::Task<void> restore();
  // Re-reads the account; signs out on HTTP 401 or 403, ignores every other failure. A cancelled
  // refresh aborts its request and changes nothing.
  QCoro::Task<void> refreshMe(CancelToken cancel = {});
  // Forgets the token and the account; always succeeds.
  void signOut();

  // Short account text for the menu, onboarding and settings.
  QString accountLabel() const;
  // The account line of the sign-in success view.
  QString accountLine() const;

  // Web sign-ins: the token goes to the API client, which fetches the account. Throw on failure.
  QCoro::Task<void> signInWithApple();
  QCoro::Task<void> signInWithGoogle();

  // Runs one sign-in operation with the busy flag, the error text and the follow-up refresh.
  // `operation` should return its task without being a capturing coroutine itself; inside a
  // coroutine, build it before the co_await expression (GCC 12 destroys a converted temporary
  // there twice). Never throws; true when the operation itself succeeded (the state may still be
  // signed out when the follow-up refresh failed).
  QCoro::Task<bool> perform(std::function<QCoro::Task<void>()> operation);
  // Pairing-code sign-in from the text the user typed. Never throws; true as perform is.
  QCoro::Task<bool> signIn(QString code);

  // The Korean sign-in text for a backend error.
  static QString signInMessage(const kvz::ApiError& error);

  static QUrl defaultAppleAuthorizeEndpoint();

 signals:
  void changed();

 private:
  QCoro::Task<void> pair(QString code);
  void setState(State state);

  APIClient& api_;
  WebAuthSession& webAuth_;
  QUrl appleAuthorizeEndpoint_;
  State state_;
  std::optional<kvz::MeView> me_;
  bool working_ = false;
  std::optional<QString> errorMessage_;
  std::optional<kvz::MacSignInCopy::Method> signedInMethod_;
};

}  // namespace welm
