/*
 * Measures how much of the recording window each usable call covers and returns a copy of the call
 * when exactly one reaches the minimum ratio.
 */
#include "KVZCore/Meet/MeetCallMatcher.h"

#include <algorithm>

namespace kvz {

double MeetCallMatcher::overlapMs(const MeetCall& call, double recordingStartMs, double recordingEndMs) {
  if (!call.endedAtMs) return 0;
  const double overlap = std::min(recordingEndMs, *call.endedAtMs) - std::max(recordingStartMs, call.startedAtMs);
  return std::max(0.0, overlap);
}

std::optional<MeetCall> MeetCallMatcher::match(const std::vector<MeetCall>& calls, double recordingStartMs,
                                               double recordingEndMs) {
  const double length = recordingEndMs - recordingStartMs;
  // Written so that NaN fails too.
  if (!(length > 0)) return std::nullopt;
  const MeetCall* found = nullptr;
  for (const MeetCall& call : calls) {
    if (!call.isUsable()) continue;
    // The share is taken of the recording, not of the call: a 60-minute recording needs 30 minutes
    // of overlap, and exactly half is enough.
    if (!(overlapMs(call, recordingStartMs, recordingEndMs) / length >= minimumOverlapRatio)) continue;
    if (found != nullptr) return std::nullopt;
    found = &call;
  }
  if (found == nullptr) return std::nullopt;
  return *found;
}

}  // namespace kvz
