/*
 * Checks the lookup from a Linux executable name to the display name of a call program. Names that
 * are not listed give no result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KVZCore/Detection/LinuxCallApps.h"

using kvz::LinuxCallApps;

TEST(LinuxCallApps, MapsExecutablesToTheirProgram) {
  struct Case {
    const char* executable;
    std::optional<std::string> name;
  };
  // Matching is exact and case-sensitive: "Discord" is found but "discord" is not, and "zoomer"
  // does not match by its prefix. The kernel keeps 15 characters of a process name, so
  // google-chrome-stable also needs its cut form, google-chrome-s.
  const Case cases[] = {
      {"chrome", "Google Chrome"},        {"google-chrome", "Google Chrome"},
      {"google-chrome-stable", "Google Chrome"}, {"google-chrome-s", "Google Chrome"},  // comm is cut at 15
      {"zoom", "Zoom"},                   {"slack", "Slack"},
      {"Discord", "Discord"},             {"teams", "Microsoft Teams"},
      {"teams-for-linux", "Microsoft Teams"}, {"chromium", "Chromium"},
      {"firefox", "Firefox"},             {"firefox-esr", "Firefox"},
      {"msedge", "Microsoft Edge"},       {"brave", "Brave"},
      {"", std::nullopt},                 {"Zoom", std::nullopt},
      {"discord", std::nullopt},          {"zoomer", std::nullopt},
      {"chrome_crashpad", std::nullopt},  {"pacat", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto app = LinuxCallApps::find(c.executable);
    // Copies the name into an optional string so that a miss and a hit compare the same way.
    EXPECT_EQ(app ? std::optional<std::string>(std::string(app->name)) : std::nullopt, c.name);
  }
}
