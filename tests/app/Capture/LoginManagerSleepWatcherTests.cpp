/*
 * Checks when the watcher holds a sleep inhibitor and when it passes on sleep and wake signals,
 * against a fake login manager on a private D-Bus bus. The fake reports what it saw or sent as
 * short texts, which next() returns one after another, so the expectations also fix the order of
 * events.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ChildMode.h"
#include "FakeLoginManager.h"
#include "Capture/LoginManagerSleepWatcher.h"
#include "ServiceGuard.h"

// The name must match the one SetUp passes to FakeLoginManager::start.
WELM_CHILD_MODE(fake_login_manager) { return welm::test::fakeLoginManagerMain(args); }

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::FakeLoginManager;

class LoginManagerSleepWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = FakeLoginManager::start("fake_login_manager");
    WELM_REQUIRE_SERVICE(fake_ != nullptr, "no private D-Bus bus (dbus-daemon)");
  }
  // Qt keeps connections by name, so without this the next test would get the old connection,
  // which leads to the previous fake's bus.
  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("welm-watcher-test")); }

  QDBusConnection bus() const {
    return QDBusConnection::connectToBus(QString::fromStdString(fake_->busAddress()), QStringLiteral("welm-watcher-test"));
  }

  std::unique_ptr<FakeLoginManager> fake_;
};

TEST_F(LoginManagerSleepWatcherTest, HoldsADelayWhileRecordingAndLetsGoOnceSleepWasHandled) {
  LoginManagerSleepWatcher watcher(bus());
  ASSERT_TRUE(watcher.isWatching());
  QSignalSpy willSleep(watcher.sleepSignals(), &SleepSignals::willSleep);
  QSignalSpy didWake(watcher.sleepSignals(), &SleepSignals::didWake);
  bool heldDuringWillSleep = false;
  // Sampled inside the signal, because the inhibitor is already gone when the test next gets to
  // look.
  QObject::connect(watcher.sleepSignals(), &SleepSignals::willSleep, [&] { heldDuringWillSleep = watcher.holdsInhibitor(); });

  watcher.setRecordingOpen(true);
  EXPECT_EQ(fake_->next(), "inhibit sleep delay");
  // The answer may already have come in while next() ran the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.holdsInhibitor(); }, 30000));

  fake_->prepareForSleep(true);
  EXPECT_EQ(fake_->next(), "sent sleep");
  // Coming after "sent sleep", this shows that the delay was given up only once the signal had
  // been sent.
  EXPECT_EQ(fake_->next(), "released");
  EXPECT_EQ(willSleep.count(), 1);
  EXPECT_TRUE(heldDuringWillSleep);  // the machine waited for the flush
  EXPECT_FALSE(watcher.holdsInhibitor());

  fake_->prepareForSleep(false);
  EXPECT_EQ(fake_->next(), "sent wake");
  EXPECT_EQ(fake_->next(), "inhibit sleep delay");  // taken again for the rest of the recording
  EXPECT_EQ(didWake.count(), 1);

  // The fake reports the request before the watcher has its answer; the release expected below
  // needs an inhibitor that is really held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.holdsInhibitor(); }, 30000));
  watcher.setRecordingOpen(false);
  EXPECT_EQ(fake_->next(), "released");
  EXPECT_FALSE(watcher.holdsInhibitor());
}

TEST_F(LoginManagerSleepWatcherTest, NoRecordingNoInhibitorAndSignalsFromOthersAreIgnored) {
  LoginManagerSleepWatcher watcher(bus());
  QSignalSpy willSleep(watcher.sleepSignals(), &SleepSignals::willSleep);

  // Anyone on the bus can send a signal that looks the same; only the login manager counts.
  QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(fake_->busAddress()), QStringLiteral("impostor"));
  QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
  // Path, interface, member and argument equal those of a real signal; only the sender differs.
  forged << true;
  other.send(forged);
  // A fixed wait, since there is no event to wait for when the signal is ignored.
  QTest::qWait(200);
  EXPECT_EQ(willSleep.count(), 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));

  fake_->prepareForSleep(true);
  EXPECT_EQ(fake_->next(), "sent sleep");
  // The real signal is counted, so the zero above came from the sender and not from a watcher that
  // was not listening.
  ASSERT_TRUE(QTest::qWaitFor([&] { return willSleep.count() == 1; }, 30000));
  // Nothing was held, so nothing is released; no inhibitor is taken while the machine sleeps.
  watcher.setRecordingOpen(true);
  // An empty result means the fake saw no request within 300 ms.
  EXPECT_FALSE(fake_->next(300ms));
}

TEST(LoginManagerSleepWatcher, WithoutABusItWatchesNothing) {
  // No bus listens at this address, so the watcher is given a connection that is not connected.
  LoginManagerSleepWatcher watcher(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                 QStringLiteral("welm-no-bus")));
  EXPECT_FALSE(watcher.isWatching());
  watcher.setRecordingOpen(true);
  EXPECT_FALSE(watcher.holdsInhibitor());
  QDBusConnection::disconnectFromBus(QStringLiteral("welm-no-bus"));
}

}  // namespace
}  // namespace welm
