#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "API/TransportError.h"
#include "Auth/AppleSignInFlow.h"
#include "Auth/CallbackBroker.h"
#include "Auth/GoogleSignInFlow.h"
#include "Auth/WebAuthSession.h"
#include "FakeSecretStore.h"
#include "StandinServer.h"

using welm::APIClient;
using welm::CallbackBroker;
using welm::GoogleSignInFlow;
using welm::WebAuthSession;
using Kind = GoogleSignInFlow::Failure::Kind;
namespace standin = welm::standin;

namespace {

// One outcome is set per attempt: a token, a Failure, or transportError when the connection itself
// failed and no Failure was thrown.
struct Attempt {
  std::optional<QString> token;
  std::optional<GoogleSignInFlow::Failure> failure;
  bool transportError = false;
};

// The flow is held by pointer across the co_await and must outlive the task; signInAnswering
// ensures that by waiting before it returns.
QCoro::Task<Attempt> attempt(GoogleSignInFlow* flow) {
  Attempt result;
  try {
    QString token = co_await flow->run();
    result.token = token;
  } catch (const GoogleSignInFlow::Failure& failure) {
    result.failure = failure;
  } catch (const welm::TransportError&) {
    result.transportError = true;
  }
  co_return result;
}

// A client of the stand-in, a broker and a browser double that answers with `callback` ("{S}"
// stands for the state the backend handed out).
class GoogleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    api = std::make_unique<APIClient>(
        QUrl(QString::fromStdString(server.baseUrl())),
        APIClient::Storage{std::make_shared<welm::KeychainTokenStore>(
                               std::vector<std::shared_ptr<welm::SecretStore>>{std::make_shared<welm::test::FakeSecretStore>()}),
                           welm::UserDefaults(dir.filePath("defaults.conf"))});
  }

  Attempt signInAnswering(const QString& callback) {
    WebAuthSession session(broker, WebAuthSession::answeringAtOnce([this, callback](const QUrl& url) {
      opened << url;
      const auto state = welm::AppleSignInFlow::queryValue("state", welm::AppleSignInFlow::queryItems(url));
      QString answer = callback;
      // A URL without a state leaves an empty one in the callback rather than stopping the test
      // here.
      answer.replace("{S}", state.value_or(QString()));
      // Queued, so the callback is delivered after the opener has returned. answer is copied,
      // since the local is gone by then.
      QTimer::singleShot(0, &broker, [this, answer] { broker.deliver(QUrl(answer)); });
      return true;
    }));
    GoogleSignInFlow flow(*api, session);
    return QCoro::waitFor(attempt(&flow));
  }

  standin::StandinServer server;
  QTemporaryDir dir;
  std::unique_ptr<APIClient> api;
  CallbackBroker broker;
  QList<QUrl> opened;
};

TEST_F(GoogleFixture, CallbackTable) {
  struct Case {
    QString callback;
    std::optional<QString> token;
    std::optional<Kind> failure;
    std::optional<QString> text;
  };
  // State is checked before error, and error before token: with a wrong state access_denied is a
  // stateMismatch, with the right one it is a cancellation even though token=T follows. Other
  // error codes give Kind::server and a text chosen by the code.
  const Case cases[] = {
      {"kvz://auth/google?state={S}&token=T", "T", {}, {}},
      {"kvz://auth/google?state={S}&error=access_denied&token=T", {}, Kind::cancelled, std::nullopt},
      {"kvz://auth/google?state={S}&error=bad_oauth_state", {}, Kind::server, "로그인 시간이 지났어요. 다시 시도해 주세요."},
      {"kvz://auth/google?state={S}&error=whatever", {}, Kind::server, "Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
      {"kvz://auth/google?state=other&token=T", {}, Kind::stateMismatch,
       "로그인 응답이 이 창에서 시작한 것이 아니에요. 다시 시도해 주세요."},
      {"kvz://auth/google?state=other&error=access_denied", {}, Kind::stateMismatch, {}},
      {"kvz://auth/google?token=T", {}, Kind::stateMismatch, {}},
      {"kvz://auth/google?state={S}&token=", {}, Kind::noToken, "Google 로그인을 끝내지 못했어요."},
  };
  for (const Case& c : cases) {
    const Attempt got = signInAnswering(c.callback);
    const std::string label = c.callback.toStdString();
    EXPECT_EQ(got.token, c.token) << label;
    ASSERT_EQ(got.failure.has_value(), c.failure.has_value()) << label;
    if (c.failure) {
      EXPECT_EQ(got.failure->kind(), *c.failure) << label;
      // For a cancelled attempt the missing text is itself the expectation, so it is compared; for
      // the other kinds an empty text means not checked.
      if (c.failure == Kind::cancelled || c.text) {
        EXPECT_EQ(got.failure->description(), c.text) << label;
      }
    }
  }
  // Every attempt opened the backend's own authorization address.
  for (const QUrl& url : opened) EXPECT_EQ(url.path(), "/standin/google/authorize");
}

TEST_F(GoogleFixture, StartFailures) {
  struct Case {
    const char* what;
    standin::StandinReply reply;
    std::optional<Kind> failure;
    std::optional<QString> text;
    bool transport;
  };
  // A server error code picks the text. A 200 is examined too: the plain http address at
  // accounts.example and the scheme com.other are refused as underlying, an empty address or state
  // as noToken. A dropped connection is no Failure and surfaces as TransportError.
  const Case cases[] = {
      {"not configured", standin::StandinReply::answer(400, R"({"error":"google_not_configured","message":"x"})"),
       Kind::notConfigured, "서버에 Google 로그인 설정이 없어요. Apple이나 폰 코드로 연결해 주세요.", false},
      {"server code, its message unused",
       standin::StandinReply::answer(429, R"({"error":"too_many_attempts","message":"server words"})"), Kind::server,
       "시도가 너무 많아요. 잠시 뒤에 다시 해주세요.", false},
      {"unreadable error body", standin::StandinReply::answer(502, "<html>", "text/html"), Kind::server,
       "Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요.", false},
      {"connection lost", standin::StandinReply::withFault(standin::StandinReply::Fault::dropConnection), {}, {},
       true},
      {"plain http elsewhere",
       standin::StandinReply::answer(200,
                                     R"({"authorizeUrl":"http://accounts.example/o","state":"s","callbackScheme":"kvz"})"),
       Kind::underlying, "로그인 페이지를 열지 못했어요.", false},
      {"scheme the desktop does not route to us",
       standin::StandinReply::answer(
           200, R"({"authorizeUrl":"https://accounts.example/o","state":"s","callbackScheme":"com.other"})"),
       Kind::underlying, "로그인 페이지를 열지 못했어요.", false},
      {"no address",
       standin::StandinReply::answer(200, R"({"authorizeUrl":"","state":"s","callbackScheme":"kvz"})"),
       Kind::noToken, {}, false},
      {"empty state",
       standin::StandinReply::answer(200,
                                     R"({"authorizeUrl":"https://accounts.example/o","state":"","callbackScheme":"kvz"})"),
       Kind::noToken, {}, false},
  };
  for (const Case& c : cases) {
    // Scripts just the start call; the callback below is a good one, so the start reply alone
    // decides the result.
    server.script(standin::routes::kGoogleStart, c.reply);
    // opened keeps its entries between attempts, so it is emptied for the check below.
    opened.clear();
    const Attempt got = signInAnswering("kvz://auth/google?state={S}&token=T");
    EXPECT_TRUE(opened.isEmpty()) << c.what;  // no browser for a start that went wrong
    EXPECT_EQ(got.transportError, c.transport) << c.what;
    ASSERT_EQ(got.failure.has_value(), c.failure.has_value()) << c.what;
    if (c.failure) {
      EXPECT_EQ(got.failure->kind(), *c.failure) << c.what;
      if (c.text) {
        EXPECT_EQ(got.failure->description(), c.text) << c.what;
      }
    }
  }
  // The start call never carries the account's token.
  for (const auto& request : server.requests(standin::routes::kGoogleStart)) {
    EXPECT_FALSE(request.hasHeader("authorization"));
  }
}

TEST(GoogleSignInFlow, MessagesCompareCodesExactly) {
  struct Case {
    const char* code;
    const char* text;
  };
  // Upper case or a trailing space makes a known code unknown, and an unknown or empty code gets
  // the general text.
  const Case cases[] = {
      {"bad_oauth_state", "로그인 시간이 지났어요. 다시 시도해 주세요."},
      {"oauth_exchange_failed", "Google 로그인을 확인하지 못했어요. 다시 시도해 주세요."},
      {"google_not_configured", "서버에 Google 로그인 설정이 없어요. Apple이나 폰 코드로 연결해 주세요."},
      {"too_many_attempts", "시도가 너무 많아요. 잠시 뒤에 다시 해주세요."},
      {"BAD_OAUTH_STATE", "Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
      {"bad_oauth_state ", "Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
      {"", "Google 로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
  };
  for (const Case& c : cases) EXPECT_EQ(GoogleSignInFlow::message(c.code), QString::fromUtf8(c.text)) << c.code;
}

}  // namespace
