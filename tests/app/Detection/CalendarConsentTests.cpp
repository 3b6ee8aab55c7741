// Allowing the calendar where the bus can start the calendar store, where a bus cannot, and where
// there is no bus: the real availability check behind the stored consent decides what the
// detection's text, the permissions (and so the onboarding row and the menu's fix-it) show.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Detection/EdsCalendarAvailability.h"
#include "Detection/EdsCalendarReader.h"
#include "Detection/MeetingDetection.h"
#include "KVZCore/Permissions/FixItPlan.h"
#include "Menu/PermissionsController.h"
#include "Detection/StoredCalendarAccess.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "FakeAudioInputProbe.h"
#include "FakeCalendarStore.h"
#include "FakeDetectionClock.h"
#include "FakeRepeatingTimers.h"
#include "PrivateBus.h"
#include "RecordingNotificationCenter.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using kvz::FixIt;
using kvz::Permission;

// Reports an input in every case, so the microphone never differs between them and the calendar is
// the only permission that varies.
class PresentMicrophone final : public MicrophoneProbe {
 public:
  std::optional<bool> inputAvailable() const override { return true; }
};

// GNOME's settings program, as a script that notes how it was started.
class CalendarProgram {
 public:
  // Replaces PATH as a whole, so a program looked up by name is found only in this folder. The
  // script still runs, because its interpreter is given as an absolute path and echo is built into
  // the shell.
  CalendarProgram() {
    QFile script(dir_.filePath(QStringLiteral("gnome-control-center")));
    script.open(QIODevice::WriteOnly);
    // The script appends, so a second start would leave a second line and no longer equal the
    // single line a case expects.
    script.write(QStringLiteral("#!/bin/sh\necho \"gnome-control-center $*\" >> '%1'\n").arg(log()).toUtf8());
    script.close();
    // A file created by QFile has no execute bit, and without one it could not be started as a
    // program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    env_.set("PATH", dir_.path().toUtf8());
    env_.set("XDG_CURRENT_DESKTOP", QByteArray("GNOME"));
  }
  QString log() const { return dir_.filePath(QStringLiteral("started.log")); }
  // A log that does not exist yet reads as an empty string, which the test takes as "not started".
  // Trimming drops the newline from echo, so the text compares directly with "gnome-control-center
  // online-accounts".
  QString started() const {
    QFile file(log());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
  }

 private:
  // Declared before env_, so the folder that PATH names is there first and is removed last.
  QTemporaryDir dir_;
  test::ScopedEnv env_;
};

TEST(CalendarConsent, AllowingShowsWhatTheDesktopHas) {
  WELM_REQUIRE_SERVICE(QDBusConnection::sessionBus().isConnected() && EdsCalendarReader::schemasInstalled(),
                       "no session bus with the calendar store");
  const auto bare = test::PrivateBus::start();
  WELM_REQUIRE_SERVICE(bare != nullptr, "no dbus-daemon to start a bus");
  const QDBusConnection bareBus =
      QDBusConnection::connectToBus(QString::fromStdString(bare->address()), QStringLiteral("consent-bare"));
  // Nothing listens on this path, so Qt hands back a connection object that is not connected. That
  // object is what the third case passes on.
  const QDBusConnection noBus =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("consent-none"));
  ASSERT_FALSE(noBus.isConnected());

  struct Case {
    const char* what;
    QDBusConnection bus;
    const char* text;
    Permission permission;
    int reads;  // a pass at once reads
    // The whole command line the script should have noted, or empty when the program must not be
    // started.
    QString started;
  };
  const Case cases[] = {
      {"the test bus starts the store", QDBusConnection::sessionBus(), "허용됨", Permission::granted, 1, ""},
      {"a bus of our own without it", bareBus, "사용할 수 없음", Permission::denied, 0,
       "gnome-control-center online-accounts"},
      {"no bus at all", noBus, "사용할 수 없음", Permission::denied, 0, "gnome-control-center online-accounts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CalendarProgram program;
    auto availability = std::make_shared<EdsCalendarAvailability>(c.bus);
    QSignalSpy answered(availability.get(), &EdsCalendarAvailability::answered);
    // The state is asked before waiting, because an answer given before the spy existed would
    // never reach it and the wait would run out.
    ASSERT_TRUE(availability->isKnown() || answered.wait(5000));
    QTemporaryDir home;
    // A settings file in a new folder for each case keeps the consent stored by one case from
    // reaching the next, which must again begin as not asked yet.
    StoredCalendarAccess access(UserDefaults(home.filePath(QStringLiteral("Welm.conf"))), availability);
    test::FakeDetectionClock clock(1'900'000'000);
    test::FakeRepeatingTimers timers;
    test::FakeCalendarStore store;
    test::FakeAudioInputProbe probe;
    MeetingDetection detection({}, {clock, timers, store, access, probe, ProcessTable("/nonexistent"), 1});
    PresentMicrophone microphone;
    test::RecordingNotificationCenter center;
    DesktopLauncher launcher;
    PermissionsController permissions(microphone, center, access, launcher);
    permissions.setCalendarWanted(true);
    // The detection starts before there is consent. The read count below covers this start too, so
    // a read made here would break the expected 0 or 1.
    detection.start();
    EXPECT_EQ(detection.calendarAccess(), "아직 묻지 않음");

    detection.requestCalendarAccess();  // the tab's "허용하기"
    // Runs the event loop briefly so that work queued by the request is done before the text and
    // the reads are checked.
    QTest::qWait(20);
    EXPECT_EQ(detection.calendarAccess(), QString::fromUtf8(c.text));
    EXPECT_EQ(store.reads(), c.reads);
    permissions.refresh();
    EXPECT_EQ(permissions.permissions().calendar, c.permission);

    // The menu offers the calendar's fix-it only without a store; it starts the desktop's program.
    const auto fixIts = kvz::FixItPlan::fixIts(permissions.permissions());
    const bool offered = std::find(fixIts.begin(), fixIts.end(), FixIt::calendarDenied) != fixIts.end();
    EXPECT_EQ(offered, c.permission == Permission::denied);
    if (offered) {
      permissions.fix(FixIt::calendarDenied);
      // The program runs as a process of its own, so its log line appears some time after fix()
      // returns.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !program.started().isEmpty(); }, 10000));
    }
    EXPECT_EQ(program.started(), c.started);
  }
  // Qt keeps a named connection until it is disconnected by that name.
  QDBusConnection::disconnectFromBus(QStringLiteral("consent-bare"));
  QDBusConnection::disconnectFromBus(QStringLiteral("consent-none"));
}

}  // namespace
}  // namespace welm
