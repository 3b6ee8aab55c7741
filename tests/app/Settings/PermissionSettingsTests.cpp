/*
 * Compares the rows of the permission settings view with the grants behind them. The first test
 * uses a real microphone probe and notification center on a private sound server and bus, and the
 * others set states on the rig's controller. Rows are addressed by position: microphone, system
 * audio, notifications, calendar. Grants arrive through the event loop, so each test waits before
 * it reads the rows.
 */
#include <QDBusConnection>
#include <QTest>
#include <gtest/gtest.h>

#include "Design/WelmButton.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "Detection/StoredCalendarAccess.h"
#include "FakeCalendarStoreAvailability.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/PulseMicrophoneProbe.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"
#include "Settings/PermissionSettingsBody.h"
#include "Settings/PermissionSettingsView.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::FixIt;
using kvz::Permission;
using Pane = DesktopLauncher::SettingsPane;

// Holds a whole row as one value, so that a single EXPECT_EQ covers all six parts. The expected
// rows below are filled in by position, so the order of the fields matters.
struct Shown {
  QString label;
  QString symbol;
  WelmColor colour;
  QString status;
  QString action;
  QString detail;
  bool operator==(const Shown&) const = default;
};

// The row as drawn; the symbol's colour as the snapshot gives it.
Shown shown(PermissionSettingsView& view, std::size_t index) {
  // The widgets and the snapshot are matched by index alone, so both must list the rows in the
  // same order. The index is not checked and must be below the number of rows.
  const auto& row = view.body()->rows()[index];
  return {row.label->text(), row.symbol->name(), view.snapshot().rows[index].symbolColour,
          row.status->text(), row.button->label().title, row.detail->text()};
}

class PermissionSettingsTest : public SettingsRig {};

TEST_F(PermissionSettingsTest, RowsFollowTheGrantsOfRealProbes) {
  auto sound = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(sound != nullptr, "no PulseAudio to start privately");
  auto bus = PrivateBus::start();
  WELM_REQUIRE_SERVICE(bus != nullptr, "no private D-Bus to start");
  // A monitor as the default source is no microphone.
  ASSERT_TRUE(sound->pactl({"set-default-source", "spk.monitor"}).has_value());
  PulseMicrophoneProbe::Options options;
  // Points the probe at the private server, so the result does not depend on the sound setup of
  // the machine.
  options.server = sound->address();
  PulseMicrophoneProbe probe(options);
  // The test starts no notification server on this bus, which is why the notifications row is
  // expected to read as denied.
  FreedesktopNotificationCenter center(
      QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("settings-test")));
  StoredCalendarAccess calendar(defaults(), std::make_shared<test::FakeCalendarStoreAvailability>());
  // Declared after the probe, the center and the calendar it uses and before the view that uses
  // it, so destruction runs in the safe reverse order.
  PermissionsController real(probe, center, calendar, launcher);
  SettingsNeighbours n = neighbours();
  // Only the fifth place differs from the rig's neighbours: the controller with the real probes
  // goes in there.
  PermissionSettingsView view(SettingsNeighbours{n.launch, n.auth, n.meetNames, n.uploads, real, n.updates, n.detection,
                                                 n.detectorDefaults, n.captions, n.onboarding, n.signIn, n.launcher,
                                                 n.hub, n.recoveredCount, n.menuModel, n.startRecording, n.captionsTab,
                                                 n.recordingsRoot});
  view.resize(500, 340);
  // Both answers come later. Until neither is unknown, the rows would show the starting state and
  // not the result of the probes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return real.permissions().microphone != Permission::unknown &&
                                           real.permissions().notifications != Permission::unknown; }, 20000));
  const auto& rows = view.body()->rows();
  const QString denied = "허용되지 않음";
  EXPECT_EQ(shown(view, 0), (Shown{"마이크", "circle.dashed", WelmColor::amber(), denied, "설정 열기",
                                   "내 목소리를 녹음해요."}));
  // None of the probes above reports on system audio, so this row stays unknown. It keeps the
  // neutral colour and says it is checked at the first recording, even while the microphone is
  // denied.
  EXPECT_EQ(shown(view, 1),
            (Shown{"시스템 오디오", "circle.dashed", WelmColor::inkSecondary(), "처음 녹음할 때 확인해요", "설정 열기",
                   "상대 소리가 담기지 않으면 소리 설정에서 기본 출력 장치를 확인해 주세요."}));
  EXPECT_EQ(shown(view, 2), (Shown{"알림", "circle.dashed", WelmColor::amber(), denied, "설정 열기",
                                   "회의록이 준비되면 알려드려요."}));
  EXPECT_EQ(shown(view, 3), (Shown{"캘린더", "circle.dashed", WelmColor::inkSecondary(), "아직 묻지 않음", "설정 열기",
                                   "캘린더 회의가 시작되면 녹음할지 물어봐요."}));
  picture(view, "permissions-denied", false);
  picture(view, "permissions-denied", true);

  // Each button opens its settings program.
  launcher.panes.clear();
  for (const auto& row : rows) row.button->click();
  // Sound appears twice because the microphone and system audio rows open the same pane.
  EXPECT_EQ(launcher.panes, (std::vector<Pane>{Pane::sound, Pane::sound, Pane::notifications, Pane::calendar}));

  // The real microphone is back: the next appearance reads it.
  ASSERT_TRUE(sound->pactl({"set-default-source", "mic"}).has_value());
  // Changing the default source does not update the row by itself here. The appearance asks the
  // probe again, and the answer is waited for below.
  view.appear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return real.permissions().microphone == Permission::granted; }, 20000));
  EXPECT_EQ(shown(view, 0), (Shown{"마이크", "checkmark.circle.fill", WelmColor::green(), "허용됨", "설정 열기",
                                   "내 목소리를 녹음해요."}));
}

TEST_F(PermissionSettingsTest, EveryStateHasItsSymbolAndKeepsItsButton) {
  struct Case {
    Permission state;
    QString symbol;
    WelmColor colour;
    QString status;
  };
  // The last two states share symbol and colour, so only the status text tells them apart.
  const Case cases[] = {
      {Permission::granted, "checkmark.circle.fill", WelmColor::green(), "허용됨"},
      {Permission::denied, "circle.dashed", WelmColor::amber(), "허용되지 않음"},
      {Permission::notDetermined, "circle.dashed", WelmColor::inkSecondary(), "아직 묻지 않음"},
      {Permission::unknown, "circle.dashed", WelmColor::inkSecondary(), "처음 녹음할 때 확인해요"},
  };
  // One view goes through all the states, so the test covers updates to existing rows and not just
  // how they are first built.
  PermissionSettingsView view(neighbours());
  for (const Case& c : cases) {
    // System audio is the row used because its state can be set directly, without a probe.
    permissions->setSystemAudioObserved(c.state);
    permissions->refresh();
    QTest::qWait(20);
    const auto& row = view.body()->rows()[1];
    EXPECT_EQ(row.symbol->name(), c.symbol);
    EXPECT_EQ(view.snapshot().rows[1].symbolColour, c.colour);
    EXPECT_EQ(row.status->text(), c.status);
    EXPECT_EQ(row.button->label().title, "설정 열기");  // present in every state
  }
}

TEST_F(PermissionSettingsTest, WithoutASettingsProgramNoButtonPretendsToOpenOne) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "none installed");
    launcher.programsInstalled = installed;
    permissions->setSystemAudioObserved(Permission::denied);
    permissions->refresh();
    // Built anew in each pass, after the launcher has been told whether programs exist.
    PermissionSettingsView view(neighbours());
    QTest::qWait(20);
    const auto& rows = view.body()->rows();
    const auto snapshot = view.snapshot();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].label->text().toStdString());
      // Asking for notifications in place needs no program; every other button opens one.
      const bool asksInPlace = snapshot.rows[i].fixIt == kvz::FixIt::notificationsNotDetermined;
      // With programs installed the expected value is false for every row, so no button may be
      // hidden. Without them it is true, except for a row whose fix is to ask for notifications in
      // place.
      EXPECT_EQ(rows[i].button->isHidden(), !installed && !asksInPlace);
    }
  }
}

}  // namespace
}  // namespace welm::test
