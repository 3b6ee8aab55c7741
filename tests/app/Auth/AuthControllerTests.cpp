#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "FakeSecretStore.h"
#include "LogCapture.h"
#include "Platform/DetachedTask.h"
#include "RefusingPort.h"
#include "StandinServer.h"

using welm::APIClient;
using welm::AuthController;
using State = AuthController::State;
namespace standin = welm::standin;
using Reply = standin::StandinReply;

namespace {

const QString kGeneric = "로그인에 실패했어요. 잠시 뒤에 다시 해주세요.";

// The account state over a client of the stand-in, with an in-memory keychain and a private
// defaults file. `restart()` builds a new client and controller over the same storage, as a
// relaunch would.
class AuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    baseUrl = QUrl(QString::fromStdString(server.baseUrl()));
    restart();
  }

  void restart(std::optional<QUrl> base = std::nullopt) {
    // The old controller refers to the old client, so it goes first; assigning api then destroys
    // that client.
    auth.reset();
    api = std::make_unique<APIClient>(
        base.value_or(baseUrl),
        APIClient::Storage{std::make_shared<welm::KeychainTokenStore>(std::vector<std::shared_ptr<welm::SecretStore>>{secrets}),
                           defaults});
    auth = std::make_unique<AuthController>(*api, session);
    auth->onSignedIn = [this](const QString& id) { signedIn << id; };
    auth->onSignedOut = [this] { ++signedOut; };
    // The stored token is loaded asynchronously; without this wait a test could act on a client
    // that does not have it yet.
    QCoro::waitFor(api->tokenLoaded());
  }

  // A base URL where nobody listens, for as long as the fixture lives.
  QUrl offlineBase() const { return offline.url(); }

  // Writes to storage only. Call it before restart, whose new client then loads the token. Without
  // a userId the cached id is left as it was.
  void storeAccount(const char* token, std::optional<QString> userId) {
    secrets->put(token);
    if (userId) defaults.setValue(APIClient::kUserIdKey, *userId);
  }

  standin::StandinServer server;
  welm::test::RefusingPort offline;
  QUrl baseUrl;
  // dir has to be declared before defaults, whose initializer asks it for a path.
  QTemporaryDir dir;
  std::shared_ptr<welm::test::FakeSecretStore> secrets = std::make_shared<welm::test::FakeSecretStore>();
  welm::UserDefaults defaults{dir.filePath("defaults.conf")};
  welm::CallbackBroker broker;
  // The opener refuses every URL, so no test here can start a real browser.
  welm::WebAuthSession session{broker, welm::WebAuthSession::answeringAtOnce([](const QUrl&) { return false; })};
  std::unique_ptr<APIClient> api;
  // Declared after api and session, so that it is destroyed before the objects it refers to.
  std::unique_ptr<AuthController> auth;
  QStringList signedIn;
  int signedOut = 0;
};

TEST_F(AuthFixture, RestoreTable) {
  struct Case {
    const char* what;
    const char* token;
    std::optional<QString> cachedId;
    bool online;
    State state;
    bool me;
    QString label;
  };
  // A token with a cached id gives signedIn even when the server can't be reached; an id without a
  // token gives signedOut. The label shows the first eight characters of the id, cached-user-12345
  // becoming cached-u, until the account has been read and its email takes over.
  const Case cases[] = {
      {"token and cached id, offline", "tok", "cached-user-12345", false, State::signedIn("cached-user-12345"), false,
       "계정 cached-u"},
      {"token without cached id, offline", "tok", std::nullopt, false, State::signedOut(), false, "로그인하지 않았어요"},
      {"no token", nullptr, "cached-user-12345", true, State::signedOut(), false, "로그인하지 않았어요"},
      {"token without cached id, online", "good", std::nullopt, true, State::signedIn("standin-user-0001"), true,
       "tester@welm.invalid"},
  };
  for (const Case& c : cases) {
    secrets = std::make_shared<welm::test::FakeSecretStore>();
    defaults.remove(APIClient::kUserIdKey);
    server.model().addToken("good");
    if (c.token) storeAccount(c.token, c.cachedId);
    if (!c.token && c.cachedId) defaults.setValue(APIClient::kUserIdKey, *c.cachedId);
    restart(c.online ? baseUrl : offlineBase());
    // Cleared after the restart, so the log holds only what restore sends.
    server.clearLog();
    QCoro::waitFor(auth->restore());
    EXPECT_EQ(auth->state(), c.state) << c.what;
    EXPECT_EQ(auth->me().has_value(), c.me) << c.what;
    EXPECT_EQ(auth->accountLabel(), c.label) << c.what;
    if (!c.token) {
      EXPECT_TRUE(server.requests().empty()) << c.what;
    }
  }
  // The refresh wrote the backend's id for the next launch.
  EXPECT_EQ(defaults.string(APIClient::kUserIdKey), "standin-user-0001");
  EXPECT_EQ(signedOut, 0);
}

TEST_F(AuthFixture, RefreshSignsOutOnlyWhenTheTokenIsRejected) {
  struct Case {
    Reply reply;
    bool signsOut;
  };
  // The status counts before the body: a 500 whose body says unauthorized keeps the account. With
  // 403 the body matters too, where forbidden or an unreadable body means a refused token and a
  // named reason such as workspace_past_due does not. Replies that bring no verdict, such as a
  // dropped connection, leave the account signed in.
  const Case cases[] = {
      {Reply::answer(401, R"({"error":"unauthorized"})"), true},
      {Reply::answer(403, R"({"error":"forbidden"})"), true},
      {Reply::answer(403, "<html>", "text/html"), true},
      // A 403 that names another reason is that reason, not a refused token.
      {Reply::answer(403, R"({"error":"workspace_past_due"})"), false},
      {Reply::answer(500, R"({"error":"unauthorized"})"), false},
      {Reply::answer(404, "<html>", "text/html"), false},
      {Reply::withFault(Reply::Fault::dropConnection), false},
      {Reply::withFault(Reply::Fault::garbageBody), false},
  };
  for (const Case& c : cases) {
    secrets = std::make_shared<welm::test::FakeSecretStore>();
    storeAccount("tok", QString("cached-user"));
    restart();
    signedOut = 0;
    // Set beforehand so that its clearing on sign-out can be seen.
    auth->setSignedInMethod(kvz::SignInCopy::Method::google);
    server.scriptAlways(standin::routes::kMe, c.reply);
    QCoro::waitFor(auth->restore());
    const int status = c.reply.status.value_or(0);
    EXPECT_EQ(signedOut, c.signsOut ? 1 : 0) << status;
    EXPECT_EQ(auth->state(), c.signsOut ? State::signedOut() : State::signedIn("cached-user")) << status;
    EXPECT_EQ(api->token().has_value(), !c.signsOut) << status;
    // The client drops its token at once, but the keychain entry is removed in the background, so
    // the store is looked at after this wait.
    QCoro::waitFor(api->keychainIdle());
    EXPECT_EQ(secrets->held().has_value(), !c.signsOut) << status;
    EXPECT_EQ(defaults.contains(APIClient::kUserIdKey), !c.signsOut) << status;
    EXPECT_EQ(auth->signedInMethod().has_value(), !c.signsOut) << status;
    if (c.signsOut) {
      // Without a token a later refresh sends nothing and signs out no second time.
      server.clearLog();
      QCoro::waitFor(auth->refreshMe());
      EXPECT_TRUE(server.requests().empty());
      EXPECT_EQ(signedOut, 1);
    }
    server.clearScripts();
  }
}

// A backend that takes the request and never answers: the launch's restore, and any refresh, end
// with the controller, so a quit never waits for them.
TEST_F(AuthFixture, ARestoreNobodyAnswersEndsWithTheController) {
  storeAccount("tok", QString("cached-user"));
  restart();
  server.scriptAlways(standin::routes::kMe, Reply::withFault(Reply::Fault::hang));
  // Taken before the two starts, so the drain and the name list below cover just these tasks.
  const welm::DetachedTaskMark mark = welm::detachedTaskMark();
  welm::startDetached(auth->restore(), "restore");
  welm::startDetached(auth->refreshMe(), "refresh");
  // Both requests must have reached the server before the controller goes; otherwise the test
  // could pass without a pending read.
  ASSERT_TRUE(server.waitForHeld(2, std::chrono::seconds(10)));
  EXPECT_EQ(auth->state(), State::signedIn("cached-user"));

  auth.reset();
  // The replies are still held here, so the tasks can finish only because the controller is gone.
  EXPECT_TRUE(welm::drainDetachedTasks(std::chrono::seconds(2), mark));
  EXPECT_EQ(welm::runningDetachedTaskNames(mark), std::vector<std::string>{});
  server.clearScripts();
  server.releaseHeld();
}

TEST_F(AuthFixture, PairingCodeProblemsNeverReachTheNetwork) {
  struct Case {
    QString code;
    QString text;
  };
  // Dashes do not count: ab-cd has four characters and ABCD-EFGH-J nine. ABCD-EFG1 has the right
  // eight, so it is refused for its 1.
  const Case cases[] = {
      {"ab-cd", "코드는 8자리예요."},
      {"", "코드를 입력해 주세요."},
      {"ABCD-EFGH-J", "코드는 8자리예요."},
      {"ABCD-EFG1", "'1'는 코드에 없는 글자예요."},
  };
  for (const Case& c : cases) {
    QCoro::waitFor(auth->signIn(c.code));
    EXPECT_EQ(auth->errorMessage(), c.text) << c.code.toStdString();
    EXPECT_FALSE(auth->working());
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(signedIn.isEmpty());
}

TEST_F(AuthFixture, PairingErrorTable) {
  struct Case {
    const char* what;
    Reply reply;
    QString text;
  };
  // The text follows the error code in the body. Codes without a text of their own, unreadable
  // bodies and transport faults share the generic one.
  const Case cases[] = {
      {"wrong or expired code", Reply::answer(400, R"({"error":"pairing_code_invalid","message":"x"})"),
       "코드가 맞지 않거나 시간이 지났어요. 폰에서 새 코드를 받아주세요."},
      {"bad provider", Reply::answer(400, R"({"error":"bad_provider"})"), "로그인 정보를 확인하지 못했어요."},
      {"bad id token", Reply::answer(401, R"({"error":"bad_id_token"})"), "로그인 정보를 확인하지 못했어요."},
      {"rate limited", Reply::answer(429, R"({"error":"rate_limited"})"), "잠시 뒤에 다시 해주세요."},
      {"other code with status", Reply::answer(500, R"({"error":"boom"})"), kGeneric},
      {"unreadable error body", Reply::answer(502, ""), kGeneric},
      {"connection lost", Reply::withFault(Reply::Fault::dropConnection), kGeneric},
      {"undecodable success", Reply::withFault(Reply::Fault::garbageBody), kGeneric},
  };
  for (const Case& c : cases) {
    server.script(standin::routes::kDevicePair, c.reply);
    // Spaces, dash and lower case are cleaned up, so this is a valid code and the request goes
    // out.
    QCoro::waitFor(auth->signIn(" abcd-efgh "));
    EXPECT_EQ(auth->errorMessage(), c.text) << c.what;
    EXPECT_FALSE(auth->working()) << c.what;
    EXPECT_EQ(auth->state(), State::signedOut()) << c.what;
  }
  EXPECT_TRUE(signedIn.isEmpty());
  EXPECT_TRUE(server.requests(standin::routes::kMe).empty());
}

TEST(AuthController, SignInMessageWithoutStatusAsksForTheConnection) {
  // The code is matched before the missing status matters: rate_limited keeps its own text, while
  // no_response has none and asks for the connection. The unknown code boom with status 400 gets
  // the generic text.
  EXPECT_EQ(AuthController::signInMessage(kvz::ApiError("no_response")), "인터넷에 연결되어 있는지 확인해 주세요.");
  EXPECT_EQ(AuthController::signInMessage(kvz::ApiError("rate_limited")), "잠시 뒤에 다시 해주세요.");
  EXPECT_EQ(AuthController::signInMessage(kvz::ApiError("boom", std::nullopt, 400)), kGeneric);
}

TEST_F(AuthFixture, PairingSignsInAndReportsOnce) {
  welm::test::LogCapture log;
  QCoro::waitFor(auth->signIn(" abcd-efgh\n"));
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
  EXPECT_FALSE(auth->working());
  EXPECT_EQ(auth->state(), State::signedIn("standin-user-0001"));
  EXPECT_EQ(signedIn, QStringList{"standin-user-0001"});
  EXPECT_EQ(auth->accountLabel(), "tester@welm.invalid");
  EXPECT_EQ(defaults.string(APIClient::kUserIdKey), "standin-user-0001");
  const auto pairs = server.requests(standin::routes::kDevicePair);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].body, R"({"code":"ABCDEFGH"})");
  ASSERT_TRUE(api->token());
  EXPECT_FALSE(log.contains(*api->token()));

  auth->signOut();
  EXPECT_EQ(signedOut, 1);
  EXPECT_EQ(auth->state(), State::signedOut());
  EXPECT_FALSE(api->token());
}

// A web sign-in's token reaches the client through adoptToken, which reads the account itself.
QCoro::Task<void> adopt(APIClient* api, QString token) { co_await api->adoptToken(std::move(token)); }

TEST_F(AuthFixture, SignInWhoseAccountReadFailsSaysSoAndDropsTheNewToken) {
  // The server accepts this token, so in the web round the dropped account read is the sole cause
  // of failure.
  server.model().addToken("web-token");
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "web sign-in" : "pairing");
    secrets = std::make_shared<welm::test::FakeSecretStore>();
    restart();
    signedOut = 0;
    server.scriptAlways(standin::routes::kMe, Reply::withFault(Reply::Fault::dropConnection));
    if (web) {
      // The lambda is not a coroutine itself; it returns adopt's task, which holds its own pointer
      // and string. The task therefore does not depend on the closure's lifetime.
      std::function<QCoro::Task<void>()> operation = [this] { return adopt(api.get(), "web-token"); };
      EXPECT_FALSE(QCoro::waitFor(auth->perform(std::move(operation))));
    } else {
      EXPECT_FALSE(QCoro::waitFor(auth->signIn("ABCDEFGH")));
    }
    EXPECT_EQ(auth->errorMessage(), kGeneric);
    EXPECT_FALSE(auth->working());
    EXPECT_TRUE(signedIn.isEmpty());
    EXPECT_EQ(auth->state(), State::signedOut());
    EXPECT_FALSE(api->token().has_value());
    QCoro::waitFor(api->keychainIdle());
    EXPECT_FALSE(secrets->held().has_value());
    EXPECT_FALSE(defaults.contains(APIClient::kUserIdKey));
    server.clearScripts();
  }
}

TEST_F(AuthFixture, AFailedSignInKeepsTheAccountThatWasSignedInBefore) {
  server.model().addToken("good");
  storeAccount("good", QString("standin-user-0001"));
  restart();
  QCoro::waitFor(auth->restore());
  ASSERT_EQ(auth->state(), State::signedIn("standin-user-0001"));
  // The refusal comes before a new token exists, so the earlier token, its stored copy and the
  // state stay, and no sign-out is reported.
  server.script(standin::routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  EXPECT_FALSE(QCoro::waitFor(auth->signIn("ABCDEFGH")));
  EXPECT_EQ(auth->errorMessage(), "코드가 맞지 않거나 시간이 지났어요. 폰에서 새 코드를 받아주세요.");
  EXPECT_EQ(auth->state(), State::signedIn("standin-user-0001"));
  EXPECT_EQ(api->token(), QString("good"));
  QCoro::waitFor(api->keychainIdle());
  EXPECT_EQ(secrets->held(), QByteArray("good"));
  EXPECT_EQ(signedOut, 0);
}

TEST_F(AuthFixture, AccountLabelAndLine) {
  standin::StandinModel::Account account;
  account.userId = "u_12345678xyz";
  struct Case {
    std::string email;
    std::optional<kvz::SignInCopy::Method> method;
    QString label;
    QString line;
  };
  // The label and the line treat blanks differently. accountLabel shows the email untrimmed unless
  // it has only spaces and tabs; accountLine trims it, newlines included, and when nothing is left
  // falls back to "폰 계정" for phoneCode or to the id. u_12345678xyz is cut to its first eight
  // characters, u_123456.
  const Case cases[] = {
      {"   ", std::nullopt, "계정 u_123456", "계정 u_123456"},
      {" \t ", kvz::SignInCopy::Method::phoneCode, "계정 u_123456", "폰 계정"},
      {" a@b.example ", kvz::SignInCopy::Method::google, " a@b.example ", "a@b.example"},
      {"\n", kvz::SignInCopy::Method::apple, "\n", "계정 u_123456"},  // only blanks and tabs are trimmed here
  };
  for (const Case& c : cases) {
    account.email = c.email;
    server.model().setAccount(account);
    QCoro::waitFor(auth->signIn("ABCDEFGH"));
    auth->setSignedInMethod(c.method);
    EXPECT_EQ(auth->accountLabel(), c.label) << c.email;
    EXPECT_EQ(auth->accountLine(), c.line) << c.email;
  }
}

}  // namespace
