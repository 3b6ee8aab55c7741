#pragma once
// One chunk of caption lines sent for cleanup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Captions/MacLiveCleanupLine.h"

namespace kvz {

struct MacLiveCleanupRequest {
  std::string sessionId;  // upper-case UUID of the cleanup session
  std::int64_t seq = 0;   // the chunk's number in its session, from 0; a retry keeps it
  std::string locale;     // BCP-47, for example "ko-KR"
  std::vector<MacLiveCleanupLine> lines;
  std::optional<std::string> previousSummary;

  // User-perceived characters (grapheme clusters) of the lines' texts, as the chunk budget counts.
  std::size_t characterCount() const;

  bool operator==(const MacLiveCleanupRequest&) const = default;
};

}  // namespace kvz
