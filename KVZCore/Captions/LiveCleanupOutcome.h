#pragma once
// The result of one runner call.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class LiveCleanupOutcome {
  skipped,   // there was nothing to send
  server,    // the backend cleaned the chunk
  onDevice,  // the on-device model cleaned it
  rawOnly,   // the chunk was left uncleaned
};

template <>
struct WireEnumCases<LiveCleanupOutcome> {
  static constexpr std::array<std::pair<LiveCleanupOutcome, std::string_view>, 4> cases{{
      {LiveCleanupOutcome::skipped, "skipped"},
      {LiveCleanupOutcome::server, "server"},
      {LiveCleanupOutcome::onDevice, "onDevice"},
      {LiveCleanupOutcome::rawOnly, "rawOnly"},
  }};
};

}  // namespace kvz
