#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "EventLoopWait.h"
#include "API/KeychainTokenStore.h"
#include "Platform/DetachedTask.h"
#include "RealKeychainLock.h"
#include "ServiceGuard.h"
#include "Settings/AccountSettingsBody.h"
#include "Settings/AccountSettingsView.h"
#include "SettingsRig.h"
#include "StandinRoutes.h"
#include "Upload/UploadStore.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

class AccountSettingsTest : public SettingsRig {
 protected:
  // A running total that includes reads made by sign-in and restore, so tests compare it with an
  // earlier value.
  std::size_t meRequests() const { return server.requests(standin::routes::kMe).size(); }
  // The server's account holds quota and use, not the remainder: 75 minutes left means 225 used of
  // 300.
  void setMinutesLeft(double left) {
    auto account = server.model().account();
    account.freeMinuteQuota = 300;
    account.freeMinutesUsed = 300 - left;
    server.model().setAccount(account);
  }
};

struct Rows {
  bool remaining;
  bool subscription;
  bool signOut;
  bool signIn;
  bool operator==(const Rows&) const = default;
};

// Uses isHidden() because isVisible() is false for a child whose window was never shown, and most
// views here are not shown. The values follow the field order of Rows.
Rows rows(const AccountSettingsBody& body) {
  return {!body.remainingRow()->isHidden(), !body.subscriptionRow()->isHidden(), !body.signOutRow()->isHidden(),
          !body.signInRow()->isHidden()};
}

TEST_F(AccountSettingsTest, SignedOutShowsTheSignInRowWhichOpensTheWindow) {
  AccountSettingsView view(neighbours());
  EXPECT_EQ(view.body()->accountText()->text(), "로그인하지 않았어요");
  EXPECT_EQ(rows(*view.body()), (Rows{false, false, false, true}));
  view.body()->signInButton()->click();
  ASSERT_NE(signInWindow.window(), nullptr);
  EXPECT_TRUE(signInWindow.window()->isVisible());
  signInWindow.window()->hide();
  const QImage light = picture(view, "account-signed-out", false);
  const QImage dark = picture(view, "account-signed-out", true);
  // The margin of 40 proves that the two pictures were really drawn in different appearances.
  EXPECT_GT(meanLightness(light), meanLightness(dark) + 40);
}

TEST_F(AccountSettingsTest, SignedInShowsTheAddressAndTheRemainingTime) {
  signIn();
  AccountSettingsView view(neighbours());
  view.resize(500, 340);
  EXPECT_EQ(view.body()->accountText()->text(), "tester@welm.invalid");
  struct Case {
    double left;
    QString text;
  };
  // Each round changes the server first and then appears, since appearing is what fetches the new
  // value. 0.5 and 75 have exact binary forms, which the == in the wait relies on.
  for (const Case& c : {Case{0.5, "1분 미만"}, Case{75, "1시간 15분"}}) {
    setMinutesLeft(c.left);
    view.appear();
    ASSERT_TRUE(waitUntil([&] { return auth->me() && auth->me()->remainingMinutes == c.left; }));
    view.disappear();
    EXPECT_EQ(rows(*view.body()), (Rows{true, true, true, false}));
    EXPECT_EQ(view.body()->remainingText()->text(), c.text);
  }
  picture(view, "account-signed-in", false);
  picture(view, "account-signed-in", true);
}

TEST_F(AccountSettingsTest, EveryAppearanceAsksOnceAndLeavingAbortsTheHeldAnswer) {
  signIn();
  // A restart with the account view still loading: signed in from the cached id.
  auth = std::make_unique<AuthController>(*api, *webAuth);
  // Each account read from here on is held without an answer, so heldCount() tells how many have
  // reached the server: one from restore, then one per appearance.
  server.scriptAlways(standin::routes::kMe, standin::StandinReply::withFault(standin::StandinReply::Fault::hang));
  // Taken before restore starts, so the drain at the end looks at the tasks of this test and not
  // at earlier ones.
  const DetachedTaskMark beforeRestore = detachedTaskMark();
  startDetached(auth->restore(), "restore");
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() >= 1; }));
  ASSERT_TRUE(auth->state().isSignedIn());
  ASSERT_FALSE(auth->me().has_value());

  auto view = std::make_unique<AccountSettingsView>(neighbours());
  // Signed in but without account data: the remaining time stays hidden, while subscription and
  // sign-out already show.
  EXPECT_EQ(rows(*view->body()), (Rows{false, true, true, false}));
  picture(*view, "account-loading", false);
  picture(*view, "account-loading", true);

  const std::size_t before = meRequests();
  view->appear();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() >= 2; }));
  EXPECT_EQ(meRequests(), before + 1);
  view->disappear();
  view->appear();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() >= 3; }));
  EXPECT_EQ(meRequests(), before + 2);
  view->disappear();
  // Runs the event loop for a moment, so that a late effect of the abort would surface before the
  // checks that nothing changed.
  QTest::qWait(100);
  // The aborted reads changed nothing: still signed in, still loading, no sign-out.
  EXPECT_TRUE(auth->state().isSignedIn());
  EXPECT_FALSE(auth->me().has_value());
  // An aborted read must not be taken for a refused token, which would drop the stored secret.
  EXPECT_TRUE(secrets->held().has_value());
  EXPECT_EQ(rows(*view->body()), (Rows{false, true, true, false}));

  // The launch's account read still waits for a backend that never answers: it ends with the
  // controller, before the client goes, as at a quit.
  view.reset();
  auth.reset();
  EXPECT_TRUE(drainDetachedTasks(std::chrono::seconds(2), beforeRestore));
  // Compares names rather than a count, so a failure tells which task is still running.
  EXPECT_EQ(runningDetachedTaskNames(beforeRestore), std::vector<std::string>{});
  // The hang script goes first, so that requests after this point are not held as well.
  server.clearScripts();
  server.releaseHeld();
}

TEST_F(AccountSettingsTest, SignOutForgetsTheAccountStopsTheQueueAndKeepsPendingFiles) {
  signIn();
  // The queue stops through this callback, which the test has to connect itself.
  auth->onSignedOut = [this] { uploads->stop(); };
  const QDir pending(QString::fromStdString(UploadStore::directory().string()));
  ASSERT_TRUE(pending.mkpath(QStringLiteral(".")));
  const QString kept = pending.filePath(QStringLiteral("settings-sign-out-marker.m4a"));
  QFile marker(kept);
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  uploads->kick();

  AccountSettingsView view(neighbours());
  view.body()->signOutButton()->click();
  // The state changes within the click, while the secret goes later on another thread; hence a
  // plain check here and a wait for the secret.
  EXPECT_FALSE(auth->state().isSignedIn());
  // The keychain item is removed on the keychain's worker.
  EXPECT_TRUE(waitUntil([&] { return !secrets->held().has_value(); }));
  EXPECT_FALSE(uploads->isRunning());
  EXPECT_TRUE(uploads->items().empty());
  EXPECT_TRUE(QFileInfo::exists(kept));
  EXPECT_EQ(rows(*view.body()), (Rows{false, false, false, true}));
  QFile::remove(kept);
}

TEST_F(AccountSettingsTest, SignOutRemovesTheItemFromTheRealKeyring) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // The connection is tested first because interface() is null on a bus that is not connected.
  WELM_REQUIRE_SERVICE(bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value(),
                       "no Secret Service on the session bus");
  RealKeychainLock lock;
  const std::shared_ptr<KeychainTokenStore> keychain = KeychainTokenStore::standard();
  // Removes a leftover item, so the new client does not start with an old token.
  keychain->remove();
  // The queue and the controller were built on the old client, so they go before it is replaced
  // and are built again after it.
  uploads.reset();
  auth.reset();
  api = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                    APIClient::Storage{keychain, defaults()});
  QCoro::waitFor(api->tokenLoaded());
  auth = std::make_unique<AuthController>(*api, *webAuth);
  uploads = std::make_unique<UploadQueue>(*api, std::make_unique<FakePathMonitor>(), sleeper);
  signIn();
  // Proves that sign-in really stored an item; without it the later check for absence would pass
  // for nothing.
  ASSERT_TRUE(keychain->load().has_value());

  AccountSettingsView view(neighbours());
  view.body()->signOutButton()->click();
  EXPECT_FALSE(auth->state().isSignedIn());
  EXPECT_TRUE(waitUntil([&] { return !keychain->load().has_value(); }));
  QProcess lookup;
  // Asks the keyring from a separate process, so the result does not depend on what
  // KeychainTokenStore reports.
  lookup.start("secret-tool", {"lookup", "service", "co.quorvane.kvz", "account", "auth_token"});
  ASSERT_TRUE(lookup.waitForFinished(10000));
  EXPECT_NE(lookup.exitCode(), 0);  // no such item
  EXPECT_TRUE(lookup.readAllStandardOutput().isEmpty());
}

}  // namespace
}  // namespace welm::test
