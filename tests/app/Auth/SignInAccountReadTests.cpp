// A pairing the backend accepts, followed by an account read that fails: the sign-in window, the
// user's real keyring (the Secret Service on the session bus) and what the popover shows must
// tell one story, also after a restart.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "API/KeychainTokenStore.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/PairingCodeField.h"
#include "Auth/SignInBody.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Auth/WebAuthSession.h"
#include "Design/WelmText.h"
#include "EventLoopWait.h"
#include "RealKeychainLock.h"
#include "ServiceGuard.h"
#include "StandinServer.h"

namespace welm {
namespace {

namespace routes = standin::routes;
using Reply = standin::StandinReply;
using State = AuthController::State;

const QString kFailure = QStringLiteral("로그인에 실패했어요. 잠시 뒤에 다시 해주세요.");
const QString kSignedOutLabel = QStringLiteral("로그인하지 않았어요");

// What `secret-tool lookup` finds for the token's item, as a user would ask the keyring.
std::optional<QByteArray> keyringItem() {
  QProcess lookup;
  lookup.start(QStringLiteral("secret-tool"), {"lookup", "service", KeychainTokenStore::kService, "account",
                                               KeychainTokenStore::kAccount});
  if (!lookup.waitForFinished(10000) || lookup.exitCode() != 0) return std::nullopt;
  return lookup.readAllStandardOutput();
}

class SignInAccountRead : public ::testing::Test {
 protected:
  void SetUp() override {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    WELM_REQUIRE_SERVICE(bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value(),
                         "no Secret Service on the session bus");
    keychainLock.emplace();
    KeychainTokenStore::standard()->remove();
    ASSERT_TRUE(server.start());
  }

  void TearDown() override {
    closeApp();
    if (keychainLock) KeychainTokenStore::standard()->remove();
  }

  // A launch: client, account and sign-in window over the real keyring and one defaults file.
  void launch() {
    closeApp();
    api = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                      APIClient::Storage{KeychainTokenStore::standard(),
                                                         UserDefaults(dir.filePath("defaults.conf"))});
    auth = std::make_unique<AuthController>(*api, session);
    QCoro::waitFor(auth->restore());
  }

  void closeApp() {
    windows.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (api) QCoro::waitFor(api->keychainIdle());
    auth.reset();
    api.reset();
  }

  SignInBody* body() const { return windows->view()->body(); }

  void pairInTheWindow() {
    windows = std::make_unique<SignInWindowController>();
    windows->show(*auth, [] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows->window()));
    QTest::keyClicks(body()->codeField(), "abcd2345");
    QTest::keyClick(body()->codeField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests(routes::kMe).empty() && !auth->working(); }));
    QCoro::waitFor(api->keychainIdle());
  }

  std::optional<test::RealKeychainLock> keychainLock;
  standin::StandinServer server;
  QTemporaryDir dir;
  CallbackBroker broker;
  WebAuthSession session{broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; })};
  std::unique_ptr<APIClient> api;
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<SignInWindowController> windows;
};

TEST_F(SignInAccountRead, AFailedAccountReadAfterPairingSaysSoAndKeepsNoToken) {
  struct Case {
    const char* what;
    Reply reply;
  };
  const Case cases[] = {
      {"401", Reply::answer(401, R"({"error":"unauthorized"})")},
      {"403", Reply::answer(403, R"({"error":"forbidden"})")},
      {"500 with JSON", Reply::answer(500, R"({"error":"internal","message":"db down"})")},
      {"502 from a proxy, in HTML", Reply::answer(502, "<html><body>Bad Gateway</body></html>", "text/html")},
      {"garbage with 200", Reply::answer(200, std::string("\x00\xff<<garbage>>{\"id\":", 18), "application/json")},
      {"connection dropped", Reply::withFault(Reply::Fault::dropConnection)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearScripts();
    server.clearLog();
    server.scriptAlways(routes::kMe, c.reply);
    launch();
    pairInTheWindow();

    // The form says the sign-in failed and stays the form.
    EXPECT_EQ(body()->snapshot().page, SignInSnapshot::Page::form);
    EXPECT_TRUE(body()->errorText()->isVisible());
    EXPECT_EQ(body()->errorText()->text(), kFailure);
    // The popover's account line and the keyring agree: signed out, no token.
    EXPECT_EQ(auth->state(), State::signedOut());
    EXPECT_EQ(auth->accountLabel(), kSignedOutLabel);
    EXPECT_FALSE(api->token().has_value());
    EXPECT_FALSE(api->userId().has_value());
    EXPECT_EQ(keyringItem(), std::nullopt);

    // The next start agrees as well, and asks the backend nothing.
    server.clearLog();
    launch();
    EXPECT_EQ(auth->state(), State::signedOut());
    EXPECT_TRUE(server.requests(routes::kMe).empty());
  }

  // With the account readable again the same code signs in, and the token is kept.
  server.clearScripts();
  launch();
  pairInTheWindow();
  EXPECT_EQ(body()->snapshot().page, SignInSnapshot::Page::success);
  EXPECT_TRUE(auth->state().isSignedIn());
  const auto item = keyringItem();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(QString::fromUtf8(*item).trimmed(), api->token().value_or(QString()));
}

}  // namespace
}  // namespace welm
