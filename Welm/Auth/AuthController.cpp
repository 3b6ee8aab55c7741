#include "Auth/AuthController.h"

#include "API/APIClient.h"
#include "Auth/AppleSignInFlow.h"
#include "Auth/GoogleSignInFlow.h"
#include "KVZCore/Account/PairingCodeInput.h"
#include "KVZCore/Text/Text.h"
#include "Auth/WebAuthSession.h"

#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <utility>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcAuth, "co.quorvanelab.kvz.Auth")

const QString kGenericFailure = QStringLiteral("로그인에 실패했어요. 잠시 뒤에 다시 해주세요.");

QString firstCharacters(const QString& text, std::size_t count) {
  return QString::fromStdString(kvz::text::prefix(text.toStdString(), count));
}

// Blanks and tabs only: an e-mail made of line breaks still counts as text here.
bool hasTextBesidesBlanks(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c != QLatin1Char('\t') && c.category() != QChar::Separator_Space; });
}
}  // namespace

AuthController::AuthController(APIClient& api, WebAuthSession& webAuth, QUrl appleAuthorizeEndpoint, QObject* parent)
    : QObject(parent),
      api_(api),
      webAuth_(webAuth),
      appleAuthorizeEndpoint_(std::move(appleAuthorizeEndpoint)),
      confirmedToken_(api.tokenGeneration()) {
  // Queued: the caller that got the 401 handles its error first (an upload records it on its item).
  connect(&api_, &APIClient::tokenRejected, this, &AuthController::onTokenRejected, Qt::QueuedConnection);
}

AuthController::~AuthController() { lifetime_.cancel(); }

QUrl AuthController::defaultAppleAuthorizeEndpoint() { return AppleSignInFlow::defaultAuthorizeEndpoint(); }

void AuthController::setSignedInMethod(std::optional<kvz::SignInCopy::Method> method) {
  signedInMethod_ = method;
  emit changed();
}

void AuthController::setState(State state) {
  state_ = std::move(state);
  emit changed();
}

QCoro::Task<void> AuthController::restore() {
  QPointer<AuthController> self(this);
  co_await api_.tokenLoaded();
  if (!self) co_return;
  if (!api_.token()) {
    setState(State::signedOut());
    co_return;
  }
  if (const auto cached = api_.userId()) setState(State::signedIn(*cached));
  co_await refreshMe();
}

QCoro::Task<void> AuthController::refreshMe(CancelToken cancel) { co_await fetchAccount(std::move(cancel)); }

QCoro::Task<AuthController::AccountRead> AuthController::fetchAccount(CancelToken cancel) {
  QPointer<AuthController> self(this);
  // A read nobody answers must not outlive the controller: a quit would wait for it.
  const CancelToken::Registration ended = lifetime_.onCancel([cancel] { cancel.cancel(); });
  co_await api_.tokenLoaded();
  if (!self || cancel.isCancelled() || !api_.token()) co_return AccountRead{};
  const std::uint64_t sentWith = api_.tokenGeneration();
  std::optional<kvz::MeView> view;
  std::exception_ptr failure;
  bool rejected = false;
  try {
    view = co_await api_.get<kvz::MeView>(QStringLiteral("/v1/me"), true, cancel);
  } catch (const kvz::ApiError& error) {
    failure = std::current_exception();
    rejected = APIClient::rejectsToken(error);
    if (!rejected) qCInfo(lcAuth, "account refresh failed: %s", error.error.c_str());
  } catch (...) {
    failure = std::current_exception();
    qCInfo(lcAuth, "account refresh failed without an answer");
  }
  if (!self || cancel.isCancelled()) co_return AccountRead{failure};
  if (rejected) {
    // A sign-in since then brought a token of its own; a sign-out since then already happened.
    if (api_.tokenGeneration() != sentWith) co_return AccountRead{failure};
    qCInfo(lcAuth, "stored token rejected, signing out locally");
    signOut();
    co_return AccountRead{failure};
  }
  if (!view) co_return AccountRead{failure};
  const QString userId = QString::fromStdString(view->userId);
  if (api_.tokenGeneration() == sentWith) confirmedToken_ = sentWith;
  me_ = std::move(view);
  setState(State::signedIn(userId));
  api_.setUserId(userId);
  co_return AccountRead{};
}

void AuthController::onTokenRejected(quint64 generation) {
  if (generation != api_.tokenGeneration() || !api_.token()) return;
  qCInfo(lcAuth, "stored token rejected, signing out locally");
  signOut();
}

void AuthController::signOut() {
  api_.signOut();
  me_.reset();
  signedInMethod_.reset();
  // The next sign-in form starts clean, not with the error of an attempt before the sign-out.
  errorMessage_.reset();
  setState(State::signedOut());
  if (onSignedOut) onSignedOut();
}

void AuthController::clearErrorMessage() {
  if (working_ || !errorMessage_) return;
  errorMessage_.reset();
  emit changed();
}

QString AuthController::accountLabel() const {
  if (!state_.isSignedIn()) return QStringLiteral("로그인하지 않았어요");
  if (me_ && me_->email) {
    const QString email = QString::fromStdString(*me_->email);
    if (hasTextBesidesBlanks(email)) return email;
  }
  return QStringLiteral("계정 ") + firstCharacters(*state_.userId, 8);
}

QString AuthController::accountLine() const {
  std::optional<std::string> email = me_ ? me_->email : std::nullopt;
  std::optional<std::string> userId;
  if (me_) {
    userId = me_->userId;
  } else if (state_.userId) {
    userId = state_.userId->toStdString();
  }
  return QString::fromStdString(
      kvz::SignInCopy::accountLine(email, signedInMethod_.value_or(kvz::SignInCopy::Method::apple), userId));
}

QCoro::Task<void> AuthController::signInWithApple() {
  AppleSignInFlow flow(webAuth_, appleAuthorizeEndpoint_);
  BrowserStep step = [&flow](CancelToken cancel) { return flow.run(std::move(cancel)); };
  co_await signInThroughBrowser(std::move(step));
}

QCoro::Task<void> AuthController::signInWithGoogle() {
  GoogleSignInFlow flow(api_, webAuth_);
  BrowserStep step = [&flow](CancelToken cancel) { return flow.run(std::move(cancel)); };
  co_await signInThroughBrowser(std::move(step));
}

QCoro::Task<void> AuthController::signInThroughBrowser(BrowserStep step) {
  QPointer<AuthController> self(this);
  // One sign-in at a time: the newer one wins.
  cancelRunning();
  const CancelToken attempt;
  const std::uint64_t number = ++webAttempts_;
  webAttempt_ = attempt;
  webSignInWaiting_ = true;
  emit changed();

  std::optional<QString> token;
  std::exception_ptr failure;
  try {
    token = co_await step(attempt);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) endWebAttempt(number);
  if (failure) std::rethrow_exception(failure);
  if (!self) co_return;
  co_await api_.adoptToken(*token);
}

void AuthController::endWebAttempt(std::uint64_t number) {
  if (number != webAttempts_ || !webAttempt_) return;
  webAttempt_.reset();
  webSignInWaiting_ = false;
  emit changed();
}

void AuthController::cancelSignIn() {
  if (!webAttempt_ && !pairing_) return;
  qCInfo(lcAuth, "sign-in cancelled");
  // The cancelled operation leaves the form alone when it ends.
  ++operation_;
  working_ = false;
  errorMessage_.reset();
  cancelRunning();
  emit changed();
}

void AuthController::cancelRunning() {
  if (webAttempt_) {
    const CancelToken attempt = *std::exchange(webAttempt_, std::nullopt);
    ++webAttempts_;
    webSignInWaiting_ = false;
    attempt.cancel();
  }
  // Aborts the pairing request in flight; its operation ends as cancelled.
  if (pairing_) std::exchange(pairing_, std::nullopt)->cancel();
}

QCoro::Task<bool> AuthController::perform(std::function<QCoro::Task<void>()> operation) {
  QPointer<AuthController> self(this);
  const std::uint64_t mine = ++operation_;
  working_ = true;
  errorMessage_.reset();
  emit changed();

  std::exception_ptr failure;
  try {
    co_await operation();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return !failure;
  if (!failure) {
    // The new token counts only once the account it belongs to has been read.
    const CancelToken never;
    const AccountRead read = co_await fetchAccount(never);
    failure = read.failure;
    if (!self) co_return !failure;
    if (failure) qCInfo(lcAuth, "the account could not be read right after the sign-in");
  } else {
    qCInfo(lcAuth, "sign-in did not complete");
  }
  if (failure) {
    // A token that a sign-in brought but no account read confirmed is not kept behind a menu that
    // says signed out: dropped now, before the error text is set, so that a queued rejection
    // cannot wipe the text. A newer operation decides for itself when it ends.
    if (operation_ == mine && api_.token() && api_.tokenGeneration() != confirmedToken_) signOut();
  } else if (state_.isSignedIn() && onSignedIn) {
    onSignedIn(*state_.userId);
  }
  // A newer operation, or a cancel, owns the form now.
  if (operation_ != mine) co_return !failure;
  if (failure) errorMessage_ = failureText(failure);
  working_ = false;
  emit changed();
  co_return !failure;
}

std::optional<QString> AuthController::failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppleSignInFlow::Failure& error) {
    return error.description();
  } catch (const GoogleSignInFlow::Failure& error) {
    return error.description();
  } catch (const kvz::ApiError& error) {
    return signInMessage(error);
  } catch (...) {
    return kGenericFailure;
  }
}

QCoro::Task<bool> AuthController::signIn(QString code) {
  const std::string typed = code.toStdString();
  if (const auto problem = kvz::PairingCodeInput::validate(typed)) {
    errorMessage_ = QString::fromStdString(problem->message());
    emit changed();
    co_return false;
  }
  const QString normalized = QString::fromStdString(kvz::PairingCodeInput::normalize(typed));
  // One sign-in at a time: a complete code ends a web sign-in that still waits for the browser.
  cancelRunning();
  // Built outside the co_await expression: GCC 12 destroys a converted temporary there twice.
  std::function<QCoro::Task<void>()> operation = [this, normalized] { return pair(normalized); };
  co_return co_await perform(std::move(operation));
}

QCoro::Task<void> AuthController::pair(QString code) {
  QPointer<AuthController> self(this);
  const CancelToken cancel;
  const std::uint64_t number = ++pairings_;
  pairing_ = cancel;
  emit changed();
  std::exception_ptr failure;
  try {
    co_await api_.pairDevice(code, cancel);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && number == pairings_ && pairing_) {
    pairing_.reset();
    emit changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QString AuthController::signInMessage(const kvz::ApiError& error) {
  const std::string& code = error.error;
  if (code == "pairing_code_invalid") {
    return QStringLiteral("코드가 맞지 않거나 시간이 지났어요. 폰에서 새 코드를 받아주세요.");
  }
  if (code == "bad_id_token" || code == "bad_provider") return QStringLiteral("로그인 정보를 확인하지 못했어요.");
  if (code == "rate_limited") return QStringLiteral("잠시 뒤에 다시 해주세요.");
  if (!error.httpStatus) return QStringLiteral("인터넷에 연결되어 있는지 확인해 주세요.");
  return kGenericFailure;
}

}  // namespace welm
