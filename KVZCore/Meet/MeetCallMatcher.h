#pragma once
// Picks the one Meet call that a recording covers. The system never guesses between two calls.
#include <optional>
#include <vector>

#include "KVZCore/Meet/MeetCall.h"

namespace kvz {

class MeetCallMatcher {
 public:
  static constexpr double minimumOverlapRatio = 0.5;

  // The only usable call whose overlap covers at least half of the window; none for an empty or
  // inverted window, no candidate, or two or more.
  static std::optional<MeetCall> match(const std::vector<MeetCall>& calls, double recordingStartMs,
                                       double recordingEndMs);

  // max(0, min(end, call end) - max(start, call start)); 0 for a call without an end.
  static double overlapMs(const MeetCall& call, double recordingStartMs, double recordingEndMs);
};

}  // namespace kvz
