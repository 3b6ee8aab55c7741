#pragma once
// The result of one runner call.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MacLiveCleanupOutcome {
  skipped,   // there was nothing to send
  server,    // the backend cleaned the chunk
  onDevice,  // the on-device model cleaned it
  rawOnly,   // the chunk was left uncleaned
};

template <>
struct WireEnumCases<MacLiveCleanupOutcome> {
  static constexpr std::array<std::pair<MacLiveCleanupOutcome, std::string_view>, 4> cases{{
      {MacLiveCleanupOutcome::skipped, "skipped"},
      {MacLiveCleanupOutcome::server, "server"},
      {MacLiveCleanupOutcome::onDevice, "onDevice"},
      {MacLiveCleanupOutcome::rawOnly, "rawOnly"},
  }};
};

}  // namespace kvz
