/*
 * Checks the Apple sign-in from both ends: the authorization URL it builds, and what it makes of
 * the callback that comes back. In place of a browser, an opener double reads the state out of the
 * URL and posts a callback to the broker; the session's wait then ends and the flow yields a token
 * or throws a Failure. A small coroutine catches that Failure, so the tables can compare plain
 * values. The redirect address and client id depend on environment variables, so the tests that
 * build a URL set API_BASE_URL first through a scoped guard.
 */
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "Auth/AppleSignInFlow.h"
#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "ScopedEnv.h"

using welm::AppleSignInFlow;
using welm::CallbackBroker;
using welm::WebAuthSession;
using Kind = AppleSignInFlow::Failure::Kind;
using welm::test::ScopedEnv;

namespace {

// Exactly one member is set once attempt has finished: token after a normal return, failure after
// a thrown Failure.
struct Attempt {
  std::optional<QString> token;
  std::optional<AppleSignInFlow::Failure> failure;
};

// Another exception type is not caught here and surfaces from waitFor, failing the test. The flow
// is held by pointer across the co_await, so it has to live until the task is done.
QCoro::Task<Attempt> attempt(AppleSignInFlow* flow) {
  Attempt result;
  try {
    QString token = co_await flow->run();
    result.token = token;
  } catch (const AppleSignInFlow::Failure& failure) {
    result.failure = failure;
  }
  co_return result;
}

const QUrl kEndpoint("https://appleid.test/auth/authorize");

// Runs one sign-in whose browser comes back with `callback`, "{S}" replaced by the state the
// flow sent out.
Attempt signInAnswering(const QString& callback, QUrl* opened = nullptr) {
  CallbackBroker broker;
  WebAuthSession session(broker, WebAuthSession::answeringAtOnce([&](const QUrl& url) {
    if (opened) *opened = url;
    const QString state = *AppleSignInFlow::queryValue("state", AppleSignInFlow::queryItems(url));
    QString answer = callback;
    answer.replace("{S}", state);
    // Delivery is queued so that it comes after the opener has returned, not from inside it. The
    // lambda copies answer, because the local is gone by then.
    QTimer::singleShot(0, &broker, [&broker, answer] { broker.deliver(QUrl(answer)); });
    return true;
  }));
  AppleSignInFlow flow(session, kEndpoint);
  return QCoro::waitFor(attempt(&flow));
}

TEST(AppleSignInFlow, AuthorizationUrlCarriesSixItemsInOrder) {
  ScopedEnv env;
  env.set("APPLE_SERVICES_CLIENT_ID", std::nullopt);
  struct Case {
    QByteArray base;
    QString redirect;
  };
  // A path in the base is kept and joined with exactly one slash: both /sub and /sub/ give
  // /sub/v1/auth/apple/callback.
  const Case cases[] = {
      {"https://api.example", "https://api.example/v1/auth/apple/callback"},
      {"https://api.example/sub", "https://api.example/sub/v1/auth/apple/callback"},
      {"https://api.example/sub/", "https://api.example/sub/v1/auth/apple/callback"},
      {"http://127.0.0.1:8123/a/b", "http://127.0.0.1:8123/a/b/v1/auth/apple/callback"},
  };
  for (const Case& c : cases) {
    env.set("API_BASE_URL", c.base);
    CallbackBroker broker;
    WebAuthSession session(broker);
    AppleSignInFlow flow(session, kEndpoint);
    const QUrl url = flow.authorizationUrl("S-_1");
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), "https://appleid.test/auth/authorize");
    // Comparing the encoded query as one string pins order and escaping together: the space in
    // response_type is %20, while the colon and slashes of redirect_uri stay as they are.
    EXPECT_EQ(url.query(QUrl::FullyEncoded),
              "response_type=code%20id_token&response_mode=form_post&client_id=co.quorvanelab.kvz.web"
              "&redirect_uri=" + c.redirect + "&scope=email&state=S-_1")
        << c.base.toStdString();
  }
}

TEST(AppleSignInFlow, ClientIdComesFromTheEnvironmentTrimmedAndEncoded) {
  ScopedEnv env;
  env.set("API_BASE_URL", "https://api.example");
  struct Case {
    QByteArray value;
    QString encoded;
    QString decoded;
  };
  // Outer whitespace is trimmed, and a value of blanks only falls back to the default id. The
  // closing & in encoded pins where the value ends. In the last case a bare & would split the item
  // and a bare # would end the query, so both must be escaped.
  const Case cases[] = {
      {"  my.client \n", "client_id=my.client&", "my.client"},
      {"   ", "client_id=co.quorvanelab.kvz.web&", "co.quorvanelab.kvz.web"},
      {"a&b=c+d#e%f g", "client_id=a%26b%3Dc%2Bd%23e%25f%20g&", "a&b=c+d#e%f g"},
  };
  for (const Case& c : cases) {
    env.set("APPLE_SERVICES_CLIENT_ID", c.value);
    CallbackBroker broker;
    WebAuthSession session(broker);
    const QUrl url = AppleSignInFlow(session, kEndpoint).authorizationUrl("S");
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains(c.encoded)) << url.toString().toStdString();
    const auto items = AppleSignInFlow::queryItems(url);
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[2].name, "client_id");
    EXPECT_EQ(items[2].value, c.decoded);
  }
}

TEST(AppleSignInFlow, StateIsThirtyTwoUrlSafeCharactersAndFresh) {
  const QString first = AppleSignInFlow::makeState();
  const QString second = AppleSignInFlow::makeState();
  // These characters need no percent-encoding, so the state can come back in the callback exactly
  // as it was sent.
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{32}$").match(first).hasMatch()) << first.toStdString();
  EXPECT_NE(first, second);
}

TEST(AppleSignInFlow, CallbackTable) {
  ScopedEnv env;
  env.set("API_BASE_URL", "https://api.example");
  const QString checkFailed = "Apple 로그인을 확인하지 못했어요. 다시 시도해 주세요.";
  const QString otherFailed = "Apple 로그인에 실패했어요. 잠시 뒤에 다시 해주세요.";
  // An empty text means the description is not compared for that case.
  struct Case {
    QString callback;
    std::optional<QString> token;
    std::optional<Kind> failure;
    std::optional<QString> text;
  };
  // After the state comes the error, then the token: with the right state, error=auth_failed wins
  // over token=T. In the encoded case %2B decodes to +, a literal + stays a plus and %20 becomes a
  // space, giving "a+b+c d".
  const Case cases[] = {
      {"kvz://cb?state={S}&token=T", "T", {}, {}},
      {"kvz://elsewhere/any/path?token=T&state={S}", "T", {}, {}},  // host and path are not examined
      {"kvz://cb?state={S}&token=a%2Bb+c%20d", "a+b+c d", {}, {}},
      {"kvz://cb?state={S}&state=other&token=T", "T", {}, {}},      // the first state counts
      {"kvz://cb?state=other&state={S}&token=T", {}, Kind::stateMismatch, {}},
      {"kvz://cb?token=T", {}, Kind::stateMismatch, {}},
      {"kvz://cb?state&token=T", {}, Kind::stateMismatch, {}},
      {"kvz://cb?state=x{S}&token=T", {}, Kind::stateMismatch, {}},
      {"kvz://cb?state=other&error=auth_failed&token=T", {}, Kind::stateMismatch, {}},  // state first
      {"kvz://cb", {}, Kind::stateMismatch, {}},
      {"kvz://cb?state={S}&error=auth_failed&token=T", {}, Kind::server, checkFailed},
      {"kvz://cb?state={S}&error=oops", {}, Kind::server, otherFailed},
      {"kvz://cb?state={S}&error=", {}, Kind::server, otherFailed},
      {"kvz://cb?state={S}&error&token=T", "T", {}, {}},  // an item without value is no error
      {"kvz://cb?state={S}&token=", {}, Kind::noToken, {}},
      {"kvz://cb?state={S}&token", {}, Kind::noToken, {}},
      {"kvz://cb?state={S}", {}, Kind::noToken, {}},
  };
  for (const Case& c : cases) {
    const Attempt got = signInAnswering(c.callback);
    const std::string label = c.callback.toStdString();
    EXPECT_EQ(got.token, c.token) << label;
    // This must stop the test on a mismatch, since the lines below dereference got.failure.
    ASSERT_EQ(got.failure.has_value(), c.failure.has_value()) << label;
    if (c.failure) {
      EXPECT_EQ(got.failure->kind(), *c.failure) << label;
      if (c.text) {
        EXPECT_EQ(got.failure->description(), c.text) << label;
      }
    }
  }
}

TEST(AppleSignInFlow, FailureTexts) {
  using Failure = AppleSignInFlow::Failure;
  EXPECT_EQ(Failure::cancelled().description(), std::nullopt);
  EXPECT_EQ(Failure::stateMismatch().description(), "로그인 응답이 이 창에서 시작한 것이 아니에요. 다시 시도해 주세요.");
  EXPECT_EQ(Failure::noToken().description(), "Apple 로그인을 끝내지 못했어요.");
  EXPECT_EQ(Failure::underlying("x").description(), "x");
}

TEST(AppleSignInFlow, SessionEndingsBecomeFailures) {
  ScopedEnv env;
  env.set("API_BASE_URL", "https://api.example");
  {  // A newer sign-in replaced this one: cancelled, no text.
    CallbackBroker broker;
    WebAuthSession session(broker, WebAuthSession::answeringAtOnce([&](const QUrl&) {
      // Queued, so that this wait begins after the opener has returned. Were it to begin before
      // the session's own wait, it would be the one superseded.
      QTimer::singleShot(0, &broker, [&broker] { (void)broker.wait("kvz"); });
      return true;
    }));
    AppleSignInFlow flow(session, kEndpoint);
    const Attempt got = QCoro::waitFor(attempt(&flow));
    ASSERT_TRUE(got.failure);
    EXPECT_EQ(got.failure->kind(), Kind::cancelled);
    EXPECT_EQ(got.failure->description(), std::nullopt);
  }
  {  // No browser could be opened.
    CallbackBroker broker;
    WebAuthSession session(broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; }));
    AppleSignInFlow flow(session, kEndpoint);
    const Attempt got = QCoro::waitFor(attempt(&flow));
    ASSERT_TRUE(got.failure);
    EXPECT_EQ(got.failure->kind(), Kind::underlying);
    EXPECT_EQ(got.failure->description(), "로그인 페이지를 열지 못했어요.");
  }
}

}  // namespace
