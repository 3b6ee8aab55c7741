#pragma once
// Recognises meeting links in calendar texts by the public host names of the meeting services.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVZCore/Detection/MeetingPlatform.h"

namespace kvz {

class MeetingLink {
 public:
  // Tested in this order: a Google Meet host wins over a Zoom host, a Zoom host over a Teams host.
  static constexpr std::array<std::pair<std::string_view, MeetingPlatform>, 5> hosts{{
      {"meet.google.com", MeetingPlatform::meet},
      {"zoom.us", MeetingPlatform::zoom},
      {"zoomgov.com", MeetingPlatform::zoom},
      {"teams.microsoft.com", MeetingPlatform::teams},
      {"teams.live.com", MeetingPlatform::teams},
  }};

  // The platform of the first text (absent and empty texts skipped) that contains a host,
  // compared in lower case; none when no text does.
  static std::optional<MeetingPlatform> platform(const std::vector<std::optional<std::string>>& texts);
  static std::optional<MeetingPlatform> platform(const std::optional<std::string>& text);
};

}  // namespace kvz
