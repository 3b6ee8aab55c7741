/*
 * Checks how a command line selects a launch mode, and that detector settings survive a save and a
 * load through the user defaults store. The first test walks a table of argument lists, the second
 * works on a settings file in a temporary folder, and the two share no state.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariant>

#include "KVZCore/Detection/DetectorSettings.h"
#include "LaunchMode.h"
#include "Platform/UserDefaultsStore.h"

using welm::LaunchMode;

namespace {

TEST(MeetLaunchMode, HostAndReportFollowTheSessionModesAndHostWinsOverReport) {
  const std::string origin = "chrome-extension://kcgpabmhelnfoidjkcgpabmhelnfoidj/";
  struct Case {
    std::vector<std::string> arguments;
    LaunchMode expected;
  };
  // Precedence shows in the mixed rows: an origin beats the report flag, and the session list and
  // the end-to-end test each beat the Meet argument they are paired with. Matching is exact, so
  // "--native-host=1" and a scheme in other letter case both fall through to the application.
  const Case cases[] = {
      {{"welm", origin}, LaunchMode::meetNativeHost},
      {{"welm", "--native-host"}, LaunchMode::meetNativeHost},
      {{"welm", "--meet-spool-report", origin}, LaunchMode::meetNativeHost},
      {{"welm", "--meet-spool-report", "--start", "1"}, LaunchMode::meetSpoolReport},
      {{"welm", "--list-sessions", origin}, LaunchMode::listSessions},
      {{"welm", "--e2e-test", "--meet-spool-report"}, LaunchMode::e2eTest},
      // The program path does not count for these two.
      {{origin}, LaunchMode::application},
      {{"--meet-spool-report"}, LaunchMode::application},
      {{"welm", "--native-host=1"}, LaunchMode::application},
      {{"welm", "Chrome-Extension://x/"}, LaunchMode::application},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    EXPECT_EQ(welm::chooseLaunchMode(c.arguments), c.expected);
  }
}

TEST(DetectorSettingsStore, ATextUnderTheKeyLoadsTheDefaultsAndASaveRoundTrips) {
  QTemporaryDir dir;
  const welm::UserDefaults suite(dir.filePath("Welm.conf"));
  welm::UserDefaultsStore store(suite);
  // The value is JSON held as plain text, and load answers with the defaults rather than applying
  // it.
  suite.setValue("kvz.mac.detectorSettings", QString("{\"calendarEnabled\":false}"));
  EXPECT_EQ(kvz::DetectorSettings::load(&store), kvz::DetectorSettings{});
  kvz::DetectorSettings settings;
  settings.micInUseEnabled = false;
  settings.save(&store);
  const welm::UserDefaultsStore reopened(welm::UserDefaults(dir.filePath("Welm.conf")));
  EXPECT_EQ(kvz::DetectorSettings::load(&reopened), settings);
}

}  // namespace
