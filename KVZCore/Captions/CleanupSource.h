#pragma once
// Where a cleaned paragraph or the summary came from: the backend or the on-device model.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MacCleanupSource { server, onDevice };

template <>
struct WireEnumCases<MacCleanupSource> {
  static constexpr std::array<std::pair<MacCleanupSource, std::string_view>, 2> cases{{
      {MacCleanupSource::server, "server"},
      {MacCleanupSource::onDevice, "onDevice"},
  }};
};

}  // namespace kvz
