#pragma once
// The meeting services whose links the detector recognises.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MeetingPlatform { meet, zoom, teams };

template <>
struct WireEnumCases<MeetingPlatform> {
  static constexpr std::array<std::pair<MeetingPlatform, std::string_view>, 3> cases{{
      {MeetingPlatform::meet, "meet"},
      {MeetingPlatform::zoom, "zoom"},
      {MeetingPlatform::teams, "teams"},
  }};
};

// "Google Meet", "Zoom", "Teams".
std::string_view displayName(MeetingPlatform platform);

}  // namespace kvz
