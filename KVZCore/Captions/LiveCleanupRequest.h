#pragma once
// One chunk of caption lines sent for cleanup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Captions/LiveCleanupLine.h"

namespace kvz {

struct LiveCleanupRequest {
  std::string sessionId;  // upper-case UUID of the cleanup session
  std::int64_t seq = 0;   // the chunk's number in its session, from 0; a retry keeps it
  std::string locale;     // BCP-47, for example "ko-KR"
  std::vector<LiveCleanupLine> lines;
  std::optional<std::string> previousSummary;

  // User-perceived characters (grapheme clusters) of the lines' texts, as the chunk budget counts.
  std::size_t characterCount() const;

  bool operator==(const LiveCleanupRequest&) const = default;
};

}  // namespace kvz
