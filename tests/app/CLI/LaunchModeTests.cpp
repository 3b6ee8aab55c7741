/*
 * Checks which mode a command line selects when it carries several mode flags, one, or none. A
 * table pairs argument lists with the expected mode, and a single loop hands each list to
 * chooseLaunchMode, so no process is started.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "LaunchMode.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

using welm::LaunchMode;

namespace {

// The rows fix this precedence, whatever the order on the line: e2eTest, captureTest, recover,
// listSessions, updateTest. Both captureTest and renderUI also win over captionTest. A flag counts
// even where it stands as another flag's value, as --capture-test does after --json-out. Matching
// is exact: other letter case, an attached "=3", a missing letter or a trailing space all leave
// the application mode, and so does an empty list.
TEST(LaunchMode, FirstRowInTableOrderWinsAndFlagsMatchOnlyWholeArguments) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchMode expected;
  };
  const Case cases[] = {
      {{"welm"}, LaunchMode::application},
      {{"welm", "--list-sessions"}, LaunchMode::listSessions},
      {{"welm", "--list-sessions", "--recover"}, LaunchMode::recover},
      {{"welm", "--recover", "--capture-test", "3", "o.m4a"}, LaunchMode::captureTest},
      {{"welm", "--list-sessions", "--json-out", "--capture-test"}, LaunchMode::captureTest},
      {{"welm", "out.m4a", "--recover", "--json-out", "r.json"}, LaunchMode::recover},
      {{"welm", "--capture-test", "3", "o.m4a", "--list-sessions", "--e2e-test"}, LaunchMode::e2eTest},
      {{"welm", "--e2e-test=1", "--recover"}, LaunchMode::recover},
      // The program path takes part like any other argument.
      {{"--recover"}, LaunchMode::recover},
      {{"welm", "--recover=out.m4a"}, LaunchMode::application},
      {{"welm", "--RECOVER"}, LaunchMode::application},
      {{"welm", "--capture-test=3"}, LaunchMode::application},
      {{"welm", "--Capture-Test", "3", "o.m4a"}, LaunchMode::application},
      {{"welm", "--list-session"}, LaunchMode::application},
      {{"welm", "--list-sessions "}, LaunchMode::application},
      {{"welm", "-recover"}, LaunchMode::application},
      {{"welm", "--something-else"}, LaunchMode::application},
      {{"welm", "--update-test", "--timeout", "5"}, LaunchMode::updateTest},
      {{"welm", "--update-test", "--list-sessions"}, LaunchMode::listSessions},
      {{"welm", "--caption-test", "5", "--locale", "en-US"}, LaunchMode::captionTest},
      {{"welm", "--caption-test", "5", "--render-ui", "out"}, LaunchMode::renderUI},
      {{"welm", "--caption-test", "5", "--capture-test", "3", "o.m4a"}, LaunchMode::captureTest},
      {{"welm", "--caption-test=5"}, LaunchMode::application},
      {{}, LaunchMode::application},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The brackets make argument borders visible in a failure message: "--list-sessions " with its
    // trailing space shows as [--list-sessions ].
    for (const auto& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    EXPECT_EQ(welm::chooseLaunchMode(c.arguments), c.expected);
  }
}


}  // namespace
