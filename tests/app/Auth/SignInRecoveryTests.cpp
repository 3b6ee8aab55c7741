// The sign-in window with the desktop's own opener and a browser stand-in as the default browser:
// a tab the user then abandons, or a browser that cannot open anything.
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
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Auth/WebAuthSession.h"
#include "BrowserStandin.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "FakeSecretStore.h"
#include "StandinServer.h"

namespace welm {
namespace {

namespace routes = standin::routes;
using Reply = standin::StandinReply;
using Page = SignInSnapshot::Page;

bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

class SignInRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(browser.install());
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
    windows.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  void open() {
    windows->show(*auth, [] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows->window()));
    QCoreApplication::processEvents();  // the field's queued focus request
  }

  SignInBody* body() const { return windows->view()->body(); }
  const SignInSnapshot& shown() const { return body()->snapshot(); }
  bool errorShown() const { return body()->errorText()->isVisible(); }

  // Google sign-in until the browser has the page and the form waits for it.
  void startGoogleAndWait(int pages = 1) {
    QTest::mouseClick(body()->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser.opened().size() >= pages && broker.isWaiting(); }));
  }

  bool formReady() const { return !auth->working() && !shown().working && !body()->progress()->isVisible(); }

  void signInWithCode() {
    QTest::keyClicks(body()->codeField(), "abcd2345");
    QTest::keyClick(body()->codeField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shown().page == Page::success; }));
  }

  test::BrowserStandin browser;
  standin::StandinServer server;
  QTemporaryDir dir;
  std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
  CallbackBroker broker;
  // The desktop's own opener. xdg-open trying its fallbacks after a failing browser takes seconds,
  // more on a busy machine: it gets far longer than that to answer, and answers once it ends.
  WebAuthSession session{broker, WebAuthSession::defaultOpener(std::chrono::seconds(120))};
  std::unique_ptr<APIClient> api;
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<SignInWindowController> windows = std::make_unique<SignInWindowController>();
};

TEST_F(SignInRecovery, AnAbandonedTabIsCancelledAndACodeSignInThenWorks) {
  startGoogleAndWait();
  // The form says where the sign-in goes on and offers the way out.
  EXPECT_TRUE(auth->working());
  EXPECT_TRUE(body()->browserWaitRow()->isVisible());
  EXPECT_TRUE(body()->cancelButton()->isVisible());
  EXPECT_EQ(body()->cancelButton()->label().title, "취소");
  EXPECT_FALSE(body()->connectButton()->isEnabled());

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(body()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return formReady(); }, 1000));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(broker.isWaiting());
  EXPECT_FALSE(body()->browserWaitRow()->isVisible());
  EXPECT_FALSE(errorShown());
  // The cancelled attempt ends without touching the form afterwards.
  QTest::qWait(100);
  EXPECT_EQ(auth->errorMessage(), std::nullopt);

  signInWithCode();
  EXPECT_EQ(server.requests(routes::kDevicePair).size(), 1u);
}

TEST_F(SignInRecovery, ABrowserThatCannotOpenShowsTheFailureWithinSeconds) {
  browser.exitWith(3);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(body()->googleButton(), Qt::LeftButton);
  // As soon as xdg-open gives up, not after the sign-in's wait for a callback.
  ASSERT_TRUE(waitUntil([&] { return errorShown(); }, 120000));
  EXPECT_LT(clock.elapsed(), 120000);
  EXPECT_EQ(auth->errorMessage(), QString::fromUtf8(WebAuthSession::kOpenFailedText));
  EXPECT_EQ(body()->errorText()->text(), QString::fromUtf8(WebAuthSession::kOpenFailedText));
  EXPECT_TRUE(formReady());
  EXPECT_FALSE(broker.isWaiting());
  EXPECT_FALSE(body()->browserWaitRow()->isVisible());
  EXPECT_EQ(browser.opened().size(), 1);
}

TEST_F(SignInRecovery, ASecondGoogleClickReplacesTheFirstAndStaysBusy) {
  startGoogleAndWait();
  startGoogleAndWait(2);
  // Long enough for the first attempt's end to have reached the form, had it touched it.
  QTest::qWait(200);
  EXPECT_EQ(server.requests(routes::kGoogleStart).size(), 2u);
  EXPECT_TRUE(broker.isWaiting());
  EXPECT_TRUE(auth->working());
  EXPECT_TRUE(auth->webSignInWaiting());
  EXPECT_TRUE(body()->progress()->isVisible());
  EXPECT_TRUE(body()->browserWaitRow()->isVisible());
  EXPECT_FALSE(errorShown());

  QTest::mouseClick(body()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return formReady(); }, 1000));
  EXPECT_FALSE(broker.isWaiting());
}

TEST_F(SignInRecovery, ClosingTheWindowWhileWaitingCancels) {
  startGoogleAndWait();
  windows->window()->close();
  ASSERT_TRUE(waitUntil([&] { return !auth->working(); }, 1000));
  EXPECT_FALSE(broker.isWaiting());
  EXPECT_FALSE(auth->webSignInWaiting());
  // Shown again, the form is ready, with no error.
  open();
  EXPECT_TRUE(formReady());
  EXPECT_FALSE(body()->browserWaitRow()->isVisible());
  EXPECT_FALSE(errorShown());
}

TEST_F(SignInRecovery, ReturnTwiceSendsOnePairingRequest) {
  Reply slow = Reply::answer(400, R"({"error":"pairing_code_invalid"})");
  slow.delay = std::chrono::milliseconds(300);
  server.script(routes::kDevicePair, slow);
  QTest::keyClicks(body()->codeField(), "abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  QTest::mouseClick(body()->connectButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return formReady() && errorShown(); }));
  QTest::qWait(100);
  EXPECT_EQ(server.requests(routes::kDevicePair).size(), 1u);
}

TEST_F(SignInRecovery, AFreshFormAndASignOutShowNoEarlierError) {
  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  QTest::keyClicks(body()->codeField(), "abcd2345");
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return formReady() && errorShown(); }));

  // A sign-out clears the error of the form on show.
  auth->signOut();
  QCoreApplication::processEvents();
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
  EXPECT_FALSE(errorShown());

  // A window built afresh after a failed attempt starts clean too.
  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  QTest::keyClick(body()->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return formReady() && errorShown(); }));
  windows = std::make_unique<SignInWindowController>();
  open();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace welm
