#pragma once
// The application's one holder of the signed-in account: sign-in state, the account view from
// the backend, the busy flag and the error text of the sign-in form. Restores the account at
// launch, refreshes it, signs out, and runs the three ways of signing in. Main thread only;
// every change of a published value emits changed().
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "KVZCore/Wire/ApiError.h"
#include "KVZCore/Account/SignInCopy.h"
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
  // Cancels every account read still in flight (the launch's restore included).
  ~AuthController() override;

  const State& state() const { return state_; }
  const std::optional<kvz::MeView>& me() const { return me_; }
  bool working() const { return working_; }
  // A web sign-in waits for the user to finish in the browser; cancelSignIn() ends it.
  bool webSignInWaiting() const { return webSignInWaiting_; }
  // A pairing request is in flight; cancelSignIn() aborts it.
  bool pairingInFlight() const { return pairing_.has_value(); }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  std::optional<kvz::SignInCopy::Method> signedInMethod() const { return signedInMethod_; }
  // Set by the sign-in window after a sign-in succeeded.
  void setSignedInMethod(std::optional<kvz::SignInCopy::Method> method);

  // Called after a sign-in operation ends signed in, with the user id.
  std::function<void(const QString&)> onSignedIn;
  // Called at the end of every sign-out, also the automatic one on a rejected token.
  std::function<void()> onSignedOut;

  // Launch-time restore: the cached user id when a token is stored, then a refresh.
  QCoro::Task<void> restore();
  // Re-reads the account; signs out on HTTP 401 or 403, ignores every other failure. A cancelled
  // refresh aborts its request and changes nothing; the controller's end cancels it too.
  QCoro::Task<void> refreshMe(CancelToken cancel = {});
  // Forgets the token, the account and the sign-in form's error text; always succeeds.
  void signOut();
  // A fresh sign-in form shows no error from an earlier attempt; nothing changes while one runs.
  void clearErrorMessage();

  // Short account text for the menu, onboarding and settings.
  QString accountLabel() const;
  // The account line of the sign-in success view.
  QString accountLine() const;

  // Web sign-ins: the token goes to the API client, which fetches the account. Throw on failure.
  // A new sign-in of any kind cancels the one that runs.
  QCoro::Task<void> signInWithApple();
  QCoro::Task<void> signInWithGoogle();
  // Ends the sign-in that runs (a web sign-in waiting for the browser, a pairing request in
  // flight): the form is ready at once and shows no error.
  void cancelSignIn();

  // Runs one sign-in operation with the busy flag, the error text and the follow-up refresh. Only
  // the newest operation clears the busy flag and sets the error text when it ends. A sign-in is
  // done only once the account is read: when that read fails in any way, the token the operation
  // brought is removed again (signed out) and the form shows the sign-in failure text.
  // `operation` should return its task without being a capturing coroutine itself; inside a
  // coroutine, build it before the co_await expression (GCC 12 destroys a converted temporary
  // there twice). Never throws; true when the operation and the account read succeeded.
  QCoro::Task<bool> perform(std::function<QCoro::Task<void>()> operation);
  // Pairing-code sign-in from the text the user typed; a web sign-in still waiting ends. Never
  // throws; true as perform is.
  QCoro::Task<bool> signIn(QString code);

  // The Korean sign-in text for a backend error.
  static QString signInMessage(const kvz::ApiError& error);

  static QUrl defaultAppleAuthorizeEndpoint();

 signals:
  void changed();

 private:
  using BrowserStep = std::function<QCoro::Task<QString>(CancelToken)>;

  // How an account read ended: its failure, or none when it succeeded or sent nothing.
  struct AccountRead {
    std::exception_ptr failure;
  };
  // The account read behind refreshMe; signs out on a rejected token.
  QCoro::Task<AccountRead> fetchAccount(CancelToken cancel);
  // The form's text for a failed sign-in; none for a cancelled web sign-in.
  static std::optional<QString> failureText(const std::exception_ptr& failure);
  QCoro::Task<void> pair(QString code);
  // Runs a web flow's browser step as the one web attempt, then adopts the token it yields.
  QCoro::Task<void> signInThroughBrowser(BrowserStep step);
  void endWebAttempt(std::uint64_t number);
  // Cancels the web attempt and the pairing request, if any, without touching the form.
  void cancelRunning();
  void onTokenRejected(quint64 generation);
  void setState(State state);

  APIClient& api_;
  WebAuthSession& webAuth_;
  QUrl appleAuthorizeEndpoint_;
  State state_;
  std::optional<kvz::MeView> me_;
  bool working_ = false;
  bool webSignInWaiting_ = false;
  // Bumped by every sign-in operation and by a cancel: an operation that is no longer the newest
  // leaves the form alone when it ends.
  std::uint64_t operation_ = 0;
  // The web attempt that waits for the browser, and a count that tells attempts apart.
  std::optional<CancelToken> webAttempt_;
  std::uint64_t webAttempts_ = 0;
  // The pairing request in flight.
  std::optional<CancelToken> pairing_;
  std::uint64_t pairings_ = 0;
  // The token generation an account read last succeeded with; the stored token at launch counts
  // as confirmed (a former run read its account).
  std::uint64_t confirmedToken_ = 0;
  std::optional<QString> errorMessage_;
  std::optional<kvz::SignInCopy::Method> signedInMethod_;
  // Cancelled when the controller goes.
  CancelToken lifetime_;
};

}  // namespace welm
