#pragma once
// Which segments of a session can be joined: the closed run, segments 0, 1, ... up to the first
// index that is missing, unfinished or empty. Both the normal finish and the recovery of an
// interrupted session join exactly this run. Accepts any list of entries, also a corrupt one.
#include <cstdint>
#include <vector>

#include "KVZCore/Recording/RecordingManifest.h"

namespace kvz {

struct RecordingRecovery {
  RecordingRecovery() = delete;

  // In index order. Of several entries with one index, a finished one beats an unfinished one,
  // then more frames win, then the earlier entry.
  static std::vector<RecordingManifest::Segment> closedSegments(const RecordingManifest& manifest);
  // Not finished, and at least one segment in the closed run.
  static bool needsRecovery(const RecordingManifest& manifest);
  static std::int64_t recoverableFrames(const RecordingManifest& manifest);
  // 0 when the sample rate is not positive.
  static double recoverableSeconds(const RecordingManifest& manifest);
  // Frames of every entry whose index is not in the closed run (each entry of such an index counts).
  static std::int64_t discardedFrames(const RecordingManifest& manifest);
};

}  // namespace kvz
