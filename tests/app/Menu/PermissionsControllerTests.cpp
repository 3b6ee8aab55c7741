/*
 * Checks how the permissions controller turns a microphone probe, a notification service, stored
 * calendar consent and an observed system audio state into permissions, and how fixes and requests
 * act on them. Fakes stand in for the sources and for the settings launcher, and the last two
 * tests use the real microphone probe. Microphone and calendar states from the fakes are current
 * as soon as a refresh returns, while the notification answer arrives through a coroutine, so
 * tests must run the event loop before relying on it. The controller holds references, so the
 * fakes have to outlive it.
 */
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "AwaitTask.h"
#include "KVZCore/Permissions/FixItPlan.h"
#include "LogCapture.h"
#include "Menu/PermissionsController.h"
#include "Detection/StoredCalendarAccess.h"
#include "FakeCalendarStoreAvailability.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PulseMicrophoneProbe.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using kvz::FixIt;
using kvz::Permission;
using Pane = DesktopLauncher::SettingsPane;

class FakeMicrophone final : public MicrophoneProbe {
 public:
  std::optional<bool> inputAvailable() const override { return available; }
  // Tells the controller about the change. Assigning `available` directly changes the state
  // silently, which tests use to show that a refresh reads it again.
  void set(std::optional<bool> value) {
    available = value;
    emit changed();
  }
  std::optional<bool> available;
};

// A notification service whose answer the test sets; while `held`, answers wait for release().
class FakeCenter final : public NotificationCenter {
  Q_OBJECT
 public:
  Authorization answer = Authorization::denied;
  bool held = false;
  int asked = 0;

  void registerCategories(QList<NotificationCategory>) override {}
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest) override { co_return std::nullopt; }
  // The call is counted before it waits, so `asked` also includes reads still in flight. The
  // answer is read after the wait, so a value set just before release() is the one returned.
  QCoro::Task<Authorization> authorization() override {
    ++asked;
    if (held) co_await qCoro(this, &FakeCenter::released);
    co_return answer;
  }
  void release() {
    // Cleared before the signal, so a read started by a resumed waiter is answered at once instead
    // of waiting for another release.
    held = false;
    emit released();
  }
 signals:
  void released();
};

using FakeStore = test::FakeCalendarStoreAvailability;

class RecordingLauncher final : public DesktopLauncher {
 public:
  // Records the pane even when it reports failure, so a test can tell that the calendar pane was
  // asked for although it did not open.
  bool openSettings(SettingsPane pane) override {
    panes.push_back(pane);
    return pane != SettingsPane::calendar;
  }
  bool openWebPage(const QUrl&) override { return false; }
  bool openFolder(const QString&) override { return false; }
  std::vector<SettingsPane> panes;
};

class PermissionsControllerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the directory has to exist before its path is used,
  // and the store before the calendar access that shares it.
  PermissionsControllerTest()
      : store_(std::make_shared<FakeStore>()),
        calendar_(UserDefaults(dir_.filePath("Welm.conf")), store_) {}

  std::unique_ptr<PermissionsController> make() {
    return std::make_unique<PermissionsController>(microphone_, center_, calendar_, launcher_);
  }
  // Runs the event loop until the notifications read of refresh() has come back.
  static void settle(const PermissionsController& controller, Permission notifications) {
    // qWaitFor returns as soon as the predicate holds, so 30 seconds is only the limit for a slow
    // machine. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.permissions().notifications == notifications; }, 30000));
  }

  QTemporaryDir dir_;
  FakeMicrophone microphone_;
  FakeCenter center_;
  std::shared_ptr<FakeStore> store_;
  StoredCalendarAccess calendar_;
  RecordingLauncher launcher_;
};

TEST_F(PermissionsControllerTest, BeforeTheFirstAnswersNothingIsDeterminedAndNothingToFix) {
  // Has to be set before make(), because a new controller starts reading the notification state by
  // itself.
  center_.held = true;
  auto controller = make();
  const auto& p = controller->permissions();
  EXPECT_EQ(p.microphone, Permission::unknown);  // never notDetermined
  EXPECT_EQ(p.notifications, Permission::unknown);
  EXPECT_EQ(p.systemAudio, Permission::unknown);
  EXPECT_EQ(p.calendar, Permission::notDetermined);  // not asked yet
  // Neither unknown nor notDetermined counts as a problem here; otherwise fixes would be offered
  // before the sources had answered.
  EXPECT_TRUE(kvz::FixItPlan::fixIts(p).empty());

  center_.answer = NotificationCenter::Authorization::authorized;
  center_.release();
  settle(*controller, Permission::granted);
  microphone_.set(false);  // a change of the probe refreshes by itself
  EXPECT_EQ(controller->permissions().microphone, Permission::denied);
  microphone_.set(true);
  EXPECT_EQ(controller->permissions().microphone, Permission::granted);
}

TEST_F(PermissionsControllerTest, GrantsBecomeFixIts) {
  struct Case {
    const char* name;
    std::optional<bool> microphone;
    NotificationCenter::Authorization notifications;
    Permission systemAudio;
    bool calendarConsent;
    bool storeAvailable;
    bool calendarWanted;
    std::vector<FixIt> expected;
  };
  using A = NotificationCenter::Authorization;
  // Expected fixes are listed in the order the plan returns them: microphone, system audio,
  // notifications, calendar. Calendar consent without a store is reported only when the calendar
  // is wanted, so the same grants give calendarDenied with wanted=true and an empty list with
  // wanted=false. An unknown system audio state adds nothing, as the case without a notification
  // server shows.
  const std::vector<Case> cases{
      {"all granted", true, A::authorized, Permission::granted, true, true, true, {}},
      {"no microphone", false, A::authorized, Permission::granted, true, true, true, {FixIt::microphoneDenied}},
      {"system audio failed", true, A::authorized, Permission::denied, true, true, false,
       {FixIt::systemAudioDenied}},
      {"no notification server", true, A::denied, Permission::unknown, false, false, false,
       {FixIt::notificationsDenied}},
      {"calendar consent without a store, wanted", true, A::authorized, Permission::granted, true, false, true,
       {FixIt::calendarDenied}},
      {"calendar consent without a store, not wanted", true, A::authorized, Permission::granted, true, false, false,
       {}},
      {"calendar not asked, wanted", true, A::authorized, Permission::granted, false, false, true, {}},
      {"everything wrong", false, A::denied, Permission::denied, true, false, true,
       {FixIt::microphoneDenied, FixIt::systemAudioDenied, FixIt::notificationsDenied,
        FixIt::calendarDenied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Consent is written to the settings file, so each case gets its own directory; a shared one
    // would carry the consent of an earlier case into those that expect none.
    QTemporaryDir dir;
    auto store = std::make_shared<FakeStore>();
    store->available = c.storeAvailable;
    StoredCalendarAccess calendar(UserDefaults(dir.filePath("Welm.conf")), store);
    if (c.calendarConsent) calendar.recordConsent();
    microphone_.available = c.microphone;
    // Set before the controller exists, so its own first read and the explicit refresh() give the
    // same answer and settle() cannot stop on a stale one.
    center_.answer = c.notifications;
    PermissionsController controller(microphone_, center_, calendar, launcher_);
    controller.setSystemAudioObserved(c.systemAudio);
    controller.setCalendarWanted(c.calendarWanted);
    controller.refresh();
    settle(controller, c.notifications == A::authorized ? Permission::granted : Permission::denied);
    EXPECT_EQ(kvz::FixItPlan::fixIts(controller.permissions()), c.expected);
  }
}

TEST_F(PermissionsControllerTest, FixItsOpenTheirSettingsAndNotDeterminedNotificationsAsk) {
  auto controller = make();
  controller->fix(FixIt::microphoneDenied);
  controller->fix(FixIt::systemAudioDenied);
  controller->fix(FixIt::notificationsDenied);
  controller->fix(FixIt::calendarDenied);
  // Microphone and system audio both lead to the sound pane, which is why it appears twice.
  EXPECT_EQ(launcher_.panes, (std::vector<Pane>{Pane::sound, Pane::sound, Pane::notifications, Pane::calendar}));

  // The controller has already asked on its own since it was created, so only an increase over
  // this count shows that fix() asked.
  const int askedBefore = center_.asked;
  launcher_.panes.clear();
  controller->fix(FixIt::notificationsNotDetermined);
  ASSERT_TRUE(QTest::qWaitFor([&] { return center_.asked > askedBefore; }, 30000));
  EXPECT_TRUE(launcher_.panes.empty());
}

TEST_F(PermissionsControllerTest, RequestsOpenSettingsInsteadOfPrompting) {
  microphone_.available = false;
  auto controller = make();
  settle(*controller, Permission::denied);

  // The result is the current state of the input, not the outcome of the settings program: the
  // pane opens in both calls, yet the first returns false and the second true.
  EXPECT_FALSE(controller->requestMicrophone());
  microphone_.set(true);
  EXPECT_TRUE(controller->requestMicrophone());
  EXPECT_EQ(launcher_.panes, (std::vector<Pane>{Pane::sound, Pane::sound}));

  // Notifications: the answer is whether a server is there; nothing is opened.
  launcher_.panes.clear();
  // Has to exist before the request, since it looks for a line logged while the request runs.
  test::LogCapture log;
  EXPECT_FALSE(test::await(controller->requestNotifications()));
  EXPECT_TRUE(log.contains("notification authorization granted=0"));
  center_.answer = NotificationCenter::Authorization::authorized;
  EXPECT_TRUE(test::await(controller->requestNotifications()));
  EXPECT_EQ(controller->permissions().notifications, Permission::granted);
  EXPECT_TRUE(launcher_.panes.empty());
}

TEST_F(PermissionsControllerTest, AskingForTheCalendarStoresConsentAndNeedsAStore) {
  center_.answer = NotificationCenter::Authorization::authorized;
  auto controller = make();
  settle(*controller, Permission::granted);
  controller->setCalendarWanted(true);
  controller->refresh();
  // Wanting the calendar is not consent: without a stored answer the state stays notDetermined,
  // and nothing is offered as a fix.
  EXPECT_EQ(controller->permissions().calendar, Permission::notDetermined);
  EXPECT_TRUE(kvz::FixItPlan::fixIts(controller->permissions()).empty());

  // No store yet: the click is recorded, but access stays denied and the pane is asked for.
  EXPECT_FALSE(controller->requestCalendar());
  EXPECT_EQ(controller->permissions().calendar, Permission::denied);
  EXPECT_EQ(launcher_.panes, std::vector<Pane>{Pane::calendar});
  EXPECT_EQ(kvz::FixItPlan::fixIts(controller->permissions()), std::vector<FixIt>{FixIt::calendarDenied});
  // Reads the consent back through a separate UserDefaults on the same path, so it is checked as a
  // stored setting and not just as state inside the controller.
  EXPECT_EQ(UserDefaults(dir_.filePath("Welm.conf")).boolean("kvz.linux.calendarConsent"), true);

  store_->available = true;
  // The earlier consent still counts, so a store that appears later is enough for the grant, with
  // no second request.
  controller->refresh();
  EXPECT_EQ(controller->permissions().calendar, Permission::granted);
}

TEST_F(PermissionsControllerTest, AFirstAskWithAStoreIsGrantedAtOnce) {
  store_->available = true;
  auto controller = make();
  EXPECT_TRUE(controller->requestCalendar());
  EXPECT_EQ(controller->permissions().calendar, Permission::granted);
  EXPECT_TRUE(launcher_.panes.empty());
}

TEST_F(PermissionsControllerTest, BecomingActiveReadsEveryGrantAgain) {
  microphone_.available = true;
  auto controller = make();
  settle(*controller, Permission::denied);
  microphone_.available = false;  // changed without a signal
  store_->available = true;
  calendar_.recordConsent();
  center_.answer = NotificationCenter::Authorization::authorized;

  // Emits the application's own signal, so no window has to gain focus. The microphone and
  // calendar are checked with no event loop run in between, while the new notification answer
  // needs settle().
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(controller->permissions().microphone, Permission::denied);
  EXPECT_EQ(controller->permissions().calendar, Permission::granted);
  settle(*controller, Permission::granted);
}

// The real probe with no server to reach: the microphone is denied because the server is missing,
// which is said as it is and offers no settings program (none starts a sound server).
TEST(PermissionsControllerOnASoundServer, NoServerIsToldApartFromADeniedMicrophone) {
  PulseMicrophoneProbe::Options options;
  options.server = "unix:/nonexistent";
  options.timeout = 2s;
  PulseMicrophoneProbe probe(options);
  FakeCenter center;
  FakeStore noStore;
  QTemporaryDir dir;
  // The store lives on the stack, so the shared pointer gets a deleter that does nothing; the
  // default one would delete a local object. The store is declared before the calendar access and
  // is therefore destroyed after it.
  StoredCalendarAccess calendar(UserDefaults(dir.filePath("Welm.conf")),
                                std::shared_ptr<const CalendarStoreAvailability>(&noStore, [](auto*) {}));
  RecordingLauncher launcher;
  PermissionsController controller(probe, center, calendar, launcher);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.permissions().microphone == Permission::denied; }, 30000));
  EXPECT_TRUE(controller.permissions().soundServerMissing);
  // Only the first entry is compared: the fake center answers denied by default, and depending on
  // timing that read may already have added a notification fix behind this one.
  EXPECT_EQ(kvz::FixItPlan::fixIts(controller.permissions()).front(), FixIt::soundServerMissing);
  EXPECT_FALSE(controller.canFix(FixIt::soundServerMissing));
  controller.fix(FixIt::soundServerMissing);
  EXPECT_TRUE(launcher.panes.empty()) << "nothing opened";
}

TEST(PermissionsControllerOnASoundServer, RefreshReturnsAtOnceWhileTheServerHangs) {
  auto server = test::PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  PulseMicrophoneProbe::Options options;
  options.server = server->address();
  options.timeout = 10s;
  PulseMicrophoneProbe probe(options);
  FakeCenter center;
  QTemporaryDir dir;
  StoredCalendarAccess calendar(UserDefaults(dir.filePath("Welm.conf")), std::make_shared<FakeStore>());
  RecordingLauncher launcher;
  PermissionsController controller(probe, center, calendar, launcher);
  // Waits for a real answer before freezing the server, so the checks below start from a known
  // granted state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.permissions().microphone == Permission::granted; }, 30000));

  server->freeze();
  QElapsedTimer timer;
  timer.start();
  // The frozen server cannot reply, so a refresh that waited for the probe could block for up to
  // the 10-second timeout. The time is taken before thaw() so that it covers the refresh alone.
  controller.refresh();
  const auto elapsed = timer.elapsed();
  server->thaw();
  EXPECT_LT(elapsed, 1000);  // far below the probe's 10-second query bound
  // The last known answer stays in place while a new one is pending; a slow server must not turn a
  // granted microphone into a denied one.
  EXPECT_EQ(controller.permissions().microphone, Permission::granted);
  EXPECT_FALSE(controller.permissions().soundServerMissing) << "a server that answers";
}

}  // namespace
}  // namespace welm

#include "PermissionsControllerTests.moc"
