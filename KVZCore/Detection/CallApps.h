#pragma once
// The call and meeting applications whose use of the microphone the detector offers to record.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class CallApps {
 public:
  static constexpr std::array<std::string_view, 8> bundleIdentifiers{
      "com.google.Chrome",  "com.apple.Safari",   "us.zoom.xos",         "com.tinyspeck.slackmacgap",
      "com.hnc.Discord",    "com.apple.FaceTime", "com.microsoft.teams", "com.microsoft.teams2",
  };

  // Equal to an entry, or an entry followed by "." and more (a helper of the application);
  // case-sensitive. None and the empty text are not.
  static bool isCallApp(const std::optional<std::string>& identifier);
};

}  // namespace kvz
