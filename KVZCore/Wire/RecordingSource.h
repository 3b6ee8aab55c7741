#pragma once
// Where a recording was made; the "source" of the create-recording request.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

// Case names are the raw values the backend uses.
enum class RecordingSource { in_person, online };

template <>
struct WireEnumCases<RecordingSource> {
  static constexpr std::array<std::pair<RecordingSource, std::string_view>, 2> cases{{
      {RecordingSource::in_person, "in_person"},
      {RecordingSource::online, "online"},
  }};
};

}  // namespace kvz
