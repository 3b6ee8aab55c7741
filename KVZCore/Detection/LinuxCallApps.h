#pragma once
// The call and meeting programs of a Linux desktop, by executable name: what the microphone check
// reports and under which name. Browsers count, since on Linux a call in a browser tab is the
// common case.
#include <array>
#include <optional>
#include <string_view>

namespace kvz {

struct LinuxCallApp {
  std::string_view name;  // shown in the prompt
  friend bool operator==(const LinuxCallApp&, const LinuxCallApp&) = default;
};

class LinuxCallApps {
 public:
  struct Entry {
    std::string_view executable;
    bool prefix;  // true: every executable that starts with it (google-chrome-stable, -beta, ...)
    LinuxCallApp app;
  };

  static constexpr std::array<Entry, 12> entries{{
      {"chrome", false, {"Google Chrome"}},
      {"google-chrome", true, {"Google Chrome"}},
      {"zoom", false, {"Zoom"}},
      {"slack", false, {"Slack"}},
      {"Discord", false, {"Discord"}},
      {"teams", false, {"Microsoft Teams"}},
      {"teams-for-linux", false, {"Microsoft Teams"}},
      {"chromium", false, {"Chromium"}},
      {"firefox", false, {"Firefox"}},
      {"firefox-esr", false, {"Firefox"}},
      {"msedge", false, {"Microsoft Edge"}},
      {"brave", false, {"Brave"}},
  }};

  // The program an executable name (a path's last component, compared case-sensitively) belongs
  // to; none for an empty or unknown name.
  static std::optional<LinuxCallApp> find(std::string_view executable);
};

}  // namespace kvz
