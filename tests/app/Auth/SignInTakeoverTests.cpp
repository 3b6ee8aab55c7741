// The sign-in window when one sign-in gives way to another or cannot finish: a pairing request
// that hangs, a code typed while a web sign-in waits for the browser, a pairing whose token the
// backend refuses at once, and the success page while a recording runs.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/PairingCodeField.h"
#include "Auth/SignInBody.h"
#include "Auth/SignInSuccessView.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Auth/WebAuthSession.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "FakeSecretStore.h"
#include "StandinServer.h"

namespace welm {
namespace {

namespace routes = standin::routes;
using Reply = standin::StandinReply;
using Page = SignInSnapshot::Page;

const QString kGeneric = QStringLiteral("로그인에 실패했어요. 잠시 뒤에 다시 해주세요.");

bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

class SignInTakeover : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    const QString base = QString::fromStdString(server.baseUrl());
    api = std::make_unique<APIClient>(
        QUrl(base), APIClient::Storage{std::make_shared<KeychainTokenStore>(
                                           std::vector<std::shared_ptr<SecretStore>>{secrets}),
                                       UserDefaults(dir.filePath("defaults.conf"))});
    QCoro::waitFor(api->tokenLoaded());
    auth = std::make_unique<AuthController>(*api, session, QUrl(base + "/auth/authorize"));
    open();
  }

  void TearDown() override {
    server.releaseHeld();
    windows.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  void open() {
    windows->show(*auth, [this] { ++starts; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows->window()));
    QCoreApplication::processEvents();  // the field's queued focus request
  }

  SignInBody* body() const { return windows->view()->body(); }
  const SignInSnapshot& shown() const { return body()->snapshot(); }
  bool errorShown() const { return body()->errorText()->isVisible(); }
  bool formReady() const { return !auth->working() && !shown().working && !body()->progress()->isVisible(); }

  void typeCode(const char* code) { QTest::keyClicks(body()->codeField(), code); }

  void startGoogleAndWait() {
    QTest::mouseClick(body()->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return auth->webSignInWaiting() && broker.isWaiting(); }));
  }

  void hangPairing() {
    server.script(routes::kDevicePair, Reply::withFault(Reply::Fault::hang));
    typeCode("abcd2345");
    QTest::keyClick(body()->codeField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return auth->pairingInFlight() && body()->pairCancelButton()->isVisible(); }));
  }

  standin::StandinServer server;
  QTemporaryDir dir;
  std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
  CallbackBroker broker;
  // A browser that always opens the page and never comes back: the web sign-in waits.
  WebAuthSession session{broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return true; })};
  std::unique_ptr<APIClient> api;
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<SignInWindowController> windows = std::make_unique<SignInWindowController>();
  int starts = 0;
};

TEST_F(SignInTakeover, CancelEndsAHungPairingRequestAtOnce) {
  hangPairing();
  EXPECT_FALSE(body()->browserWaitRow()->isVisible());
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(body()->pairCancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return formReady() && !auth->pairingInFlight(); }, 1000));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(errorShown());
  EXPECT_FALSE(body()->pairCancelButton()->isVisible());
  EXPECT_EQ(auth->state(), AuthController::State::signedOut());
  // The form takes a new code at once.
  EXPECT_TRUE(body()->connectButton()->isEnabled());

  // Escape, and the window shown again: ready too.
  server.releaseHeld();
  windows = std::make_unique<SignInWindowController>();
  open();
  hangPairing();
  QTest::keyClick(windows->window(), Qt::Key_Escape);
  EXPECT_FALSE(windows->window()->isVisible());
  open();
  ASSERT_TRUE(waitUntil([&] { return formReady(); }, 1000));
  EXPECT_FALSE(auth->pairingInFlight());
}

TEST_F(SignInTakeover, ACodeWhileTheBrowserWaitsEndsTheWaitAndSignsIn) {
  startGoogleAndWait();
  // The connect button shows whether a code can go: not with seven characters, with eight
  // even while the browser waits.
  typeCode("abcd234");
  EXPECT_FALSE(body()->connectButton()->isEnabled());
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_TRUE(server.requests(routes::kDevicePair).empty());
  QTest::keyClicks(body()->codeField(), "5");
  EXPECT_TRUE(body()->connectButton()->isEnabled());
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown().page == Page::success; }));
  EXPECT_FALSE(broker.isWaiting());
  EXPECT_FALSE(auth->webSignInWaiting());
  EXPECT_FALSE(auth->working());
  EXPECT_EQ(auth->state(), AuthController::State::signedIn("standin-user-0001"));
  EXPECT_EQ(server.requests(routes::kDevicePair).size(), 1u);
  // The cancelled web attempt ends without touching the page.
  QTest::qWait(100);
  EXPECT_EQ(shown().page, Page::success);
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

TEST_F(SignInTakeover, APairingWhoseTokenIsRefusedAtOnceSaysTheSignInFailed) {
  server.scriptAlways(routes::kMe, Reply::answer(401, R"({"error":"unauthorized"})"));
  typeCode("abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return formReady() && errorShown(); }));
  // The queued rejection has run by now and left the text alone.
  QTest::qWait(50);
  EXPECT_EQ(body()->errorText()->text(), kGeneric);
  EXPECT_EQ(shown().page, Page::form);
  EXPECT_EQ(auth->state(), AuthController::State::signedOut());
  EXPECT_FALSE(api->token());
}

TEST_F(SignInTakeover, AnErrorGoesWhenTheCodeChanges) {
  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  typeCode("abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return formReady() && errorShown(); }));
  QTest::keyClick(body()->codeField(), Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

TEST_F(SignInTakeover, TheSuccessPageOffersNoStartWhileRecording) {
  windows->setRecording(true);
  typeCode("abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown().page == Page::success; }));
  EXPECT_FALSE(body()->successView()->startButton()->isVisible());
  EXPECT_TRUE(body()->successView()->closeButton()->isVisible());
  // Return closes instead of starting.
  QTest::keyClick(body(), Qt::Key_Return);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(windows->window(), nullptr);

  // Once the recording ends, a fresh success page offers the start again.
  windows->setRecording(false);
  auth->signOut();
  open();
  typeCode("abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown().page == Page::success; }));
  EXPECT_TRUE(body()->successView()->startButton()->isVisible());
}

}  // namespace
}  // namespace welm
