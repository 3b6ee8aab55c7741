#pragma once
// Where a cleaned paragraph or the summary came from: the backend or the on-device model.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class CleanupSource { server, onDevice };

template <>
struct WireEnumCases<CleanupSource> {
  static constexpr std::array<std::pair<CleanupSource, std::string_view>, 2> cases{{
      {CleanupSource::server, "server"},
      {CleanupSource::onDevice, "onDevice"},
  }};
};

}  // namespace kvz
