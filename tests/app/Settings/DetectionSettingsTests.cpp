/*
 * Clicks the detection settings view and compares the results in three places: the JSON stored
 * under the detector's key, the settings held by the running detection object, and the permissions
 * controller. Where a test changes an answer of the rig, it refreshes the permissions and lets the
 * event loop run before it builds a view, because the view is checked right after construction.
 * The calendar access test instead builds its own detection object around a fake access and swaps
 * it in among the rig's neighbours.
 */
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "Detection/ProcessTable.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "Settings/DetectionSettingsBody.h"
#include "Settings/DetectionSettingsView.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

using Pane = DesktopLauncher::SettingsPane;

class DetectionSettingsTest : public SettingsRig {
 protected:
  // The stored value as JSON; null when nothing is stored.
  nlohmann::json stored() const {
    const auto bytes = detectorDefaults->data(kvz::DetectorSettings::storageKey);
    // The default json is null and compares unequal to any object, so a missing value fails a
    // comparison rather than reaching parse().
    return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
  }
  // Odd timings, so that a write that loses them shows.
  static kvz::DetectorSettings seeded() {
    // The enabled flags keep their defaults. The test below needs them on, since it asserts that
    // each switch starts checked.
    kvz::DetectorSettings settings;
    settings.calendarLeadSeconds = 17;
    settings.calendarGraceSeconds = 123;
    settings.silenceSeconds = 91;
    // 0.25 is exact in binary, so it survives the trip through JSON and the settings can be
    // compared with plain equality.
    settings.silenceThreshold = 0.25f;
    return settings;
  }
};

TEST_F(DetectionSettingsTest, EachSwitchChangesOnlyItsKeyAndTheLiveDetector) {
  const kvz::DetectorSettings seed = seeded();
  // Both the store and the running detection get the seed before the view exists, so the first
  // click starts from the same values in both places.
  seed.save(detectorDefaults.get());
  detection->setSettings(seed);
  DetectionSettingsView view(neighbours());
  DetectionSettingsBody* body = view.body();

  struct Case {
    const char* key;
    QCheckBox* toggle;
  };
  const Case cases[] = {{"micInUseEnabled", body->micInUseToggle()},
                        {"endOfCallEnabled", body->endOfCallToggle()},
                        {"calendarEnabled", body->calendarToggle()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    nlohmann::json expected = stored();
    // click() only flips the switch, so the false-then-true order expected below holds only from a
    // checked start.
    ASSERT_TRUE(c.toggle->isChecked());
    c.toggle->click();
    // One key is altered in a copy of the whole stored object. A click that also dropped
    // calendarLeadSeconds (17) or reset silenceSeconds (91) would make the objects differ. The
    // second click puts the key back, so the next case starts with every switch on.
    expected[c.key] = false;
    EXPECT_EQ(stored(), expected);
    EXPECT_FALSE(c.toggle->isChecked());
    c.toggle->click();
    expected[c.key] = true;
    EXPECT_EQ(stored(), expected);
  }
  // One switch is left off this time, so that the live detector, the settings getter and a fresh
  // load from the store can all be compared with the seed.
  body->micInUseToggle()->click();
  EXPECT_FALSE(detection->detector().settings.micInUseEnabled);
  kvz::DetectorSettings expected = seed;
  expected.micInUseEnabled = false;
  EXPECT_EQ(detection->settings(), expected);
  EXPECT_EQ(kvz::DetectorSettings::load(detectorDefaults.get()), expected);
}

TEST_F(DetectionSettingsTest, TheCalendarSwitchSetsCalendarWantedAndRefreshesOncePerChange) {
  permissions->setCalendarWanted(true);
  QSignalSpy refreshed(permissions.get(), &PermissionsController::changed);
  DetectionSettingsView view(neighbours());
  // Lets signals still under way arrive, so that clear() leaves the spy empty before the clicks.
  QTest::qWait(20);
  refreshed.clear();
  const int readsBefore = calendarStore.reads();

  // Each change publishes one calendar reading: the permission value now counts the flag.
  struct Step {
    bool on;
    bool wanted;
  };
  // The switch starts on, so three clicks give off, on, off. It ends off while the flag is false,
  // which the last part of the test builds on.
  for (const Step& step : {Step{false, false}, Step{true, true}, Step{false, false}}) {
    view.body()->calendarToggle()->click();
    EXPECT_EQ(permissions->calendarWanted(), step.wanted);
    EXPECT_EQ(permissions->permissions().calendarWanted, step.wanted);
  }
  // The detector itself is not restarted or read again.
  EXPECT_EQ(calendarStore.reads(), readsBefore);
  // Writing the flag to what it already is refreshes nothing.
  permissions->setCalendarWanted(true);
  // The flag was raised without the switch, which is still off. Refreshing and draining the
  // signals here means that only the click below can add to the spy's count.
  permissions->refresh();
  QTest::qWait(20);
  refreshed.clear();
  view.body()->calendarToggle()->click();  // on again; the flag is already true
  EXPECT_TRUE(permissions->calendarWanted());
  QTest::qWait(20);
  EXPECT_EQ(refreshed.count(), 0);
}

TEST_F(DetectionSettingsTest, NotificationsRowOnlyWhileNotGranted) {
  struct Case {
    const char* what;
    NotificationCenter::Authorization answer;
    bool shown;
  };
  for (const Case& c : {Case{"granted", NotificationCenter::Authorization::authorized, false},
                        Case{"no server", NotificationCenter::Authorization::denied, true}}) {
    SCOPED_TRACE(c.what);
    notifications.answer = c.answer;
    // The answer has to be in place before the refresh, and the wait gives it time to arrive
    // before a new view is built from it.
    permissions->refresh();
    QTest::qWait(50);
    DetectionSettingsView view(neighbours());
    DetectionSettingsBody* body = view.body();
    EXPECT_EQ(!body->notificationsRow()->isHidden(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(body->notificationsText()->text(),
              "알림이 꺼져 있어요. 회의록이 준비되면 트레이 메뉴에서 볼 수 있지만, 알림을 켜면 바로 알려드려요.");
    EXPECT_EQ(body->notificationsButton()->label().title, "설정 열기");
    // The launcher outlives the loop's view, so its list is emptied to show exactly what one click
    // opens.
    launcher.panes.clear();
    body->notificationsButton()->click();
    EXPECT_EQ(launcher.panes, std::vector<Pane>{Pane::notifications});
    // The last argument picks the appearance: false draws light, true draws dark.
    picture(view, "detection-notifications-off", false);
    picture(view, "detection-notifications-off", true);
  }
}

TEST_F(DetectionSettingsTest, WithoutASettingsProgramTheNotificationsRowOffersNoButton) {
  notifications.answer = NotificationCenter::Authorization::denied;
  // Set before the view is built. The denied answer keeps the row visible, and only the button
  // depends on an installed program.
  launcher.programsInstalled = false;
  permissions->refresh();
  QTest::qWait(50);
  DetectionSettingsView view(neighbours());
  DetectionSettingsBody* body = view.body();
  EXPECT_FALSE(body->notificationsRow()->isHidden()) << "the text still says why";
  EXPECT_TRUE(body->notificationsButton()->isHidden());
  picture(view, "detection-notifications-no-settings-program", false);
  picture(view, "detection-notifications-no-settings-program", true);
}

TEST_F(DetectionSettingsTest, CalendarTextBeforeAndAfterAllowing) {
  struct Case {
    const char* what;
    bool store;
    QString after;
  };
  for (const Case& c : {Case{"with a store", true, "허용됨"}, Case{"without a store", false, "사용할 수 없음"}}) {
    SCOPED_TRACE(c.what);
    // A new access object per case keeps the consent given in one case out of the next. It is
    // declared before the detection and the view that use it, so it is destroyed after them.
    FakeCalendarAccess access;
    access.setStoreAvailable(c.store);
    MeetingDetection ownDetection(kvz::DetectorSettings{},
                                  MeetingDetection::Dependencies{clock, timers, calendarStore, access, audioProbe,
                                                                 ProcessTable(path("proc").toStdString()), 1});
    ownDetection.refresh();
    SettingsNeighbours n = neighbours();
    // The list is positional. ownDetection takes the seventh place and everything else is passed
    // on from the rig, so a change to the order of SettingsNeighbours must be followed here.
    DetectionSettingsView view(SettingsNeighbours{n.launch, n.auth, n.meetNames, n.uploads, n.permissions, n.updates,
                                                  ownDetection, n.detectorDefaults, n.captions, n.onboarding, n.signIn,
                                                  n.launcher, n.hub, n.recoveredCount, n.menuModel, n.startRecording,
                                                  n.captionsTab, n.recordingsRoot});
    EXPECT_EQ(view.body()->calendarAccessText()->text(), "아직 묻지 않음");
    view.body()->allowCalendarButton()->click();
    QTest::qWait(20);
    // Consent is recorded in both cases. Without a store only the text differs: it says the
    // calendar cannot be used instead of allowed.
    EXPECT_TRUE(access.consent());
    EXPECT_EQ(view.body()->calendarAccessText()->text(), c.after);
    if (c.store) {
      picture(view, "detection", false);
      picture(view, "detection", true);
    }
  }
}

}  // namespace
}  // namespace welm::test
