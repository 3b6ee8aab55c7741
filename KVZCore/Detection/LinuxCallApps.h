#pragma once
// The call and meeting programs of a Linux desktop, by executable name: what the microphone check
// reports and under which name. The first six stand for entries of CallApps; browsers that carry
// web calls are added, since on Linux a call in a browser tab is the common case.
#include <array>
#include <optional>
#include <string_view>

namespace kvz {

struct LinuxCallApp {
  std::string_view identifier;  // the CallApps entry it stands for, else an identifier of its own
  std::string_view name;        // shown in the prompt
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
      {"chrome", false, {"com.google.Chrome", "Google Chrome"}},
      {"google-chrome", true, {"com.google.Chrome", "Google Chrome"}},
      {"zoom", false, {"us.zoom.xos", "Zoom"}},
      {"slack", false, {"com.tinyspeck.slackmacgap", "Slack"}},
      {"Discord", false, {"com.hnc.Discord", "Discord"}},
      {"teams", false, {"com.microsoft.teams", "Microsoft Teams"}},
      {"teams-for-linux", false, {"com.microsoft.teams", "Microsoft Teams"}},
      {"chromium", false, {"org.chromium.Chromium", "Chromium"}},
      {"firefox", false, {"org.mozilla.firefox", "Firefox"}},
      {"firefox-esr", false, {"org.mozilla.firefox", "Firefox"}},
      {"msedge", false, {"com.microsoft.edge", "Microsoft Edge"}},
      {"brave", false, {"com.brave.Browser", "Brave"}},
  }};

  // The program an executable name (a path's last component, compared case-sensitively) belongs
  // to; none for an empty or unknown name.
  static std::optional<LinuxCallApp> find(std::string_view executable);
};

}  // namespace kvz
