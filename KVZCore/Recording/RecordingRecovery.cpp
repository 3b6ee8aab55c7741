/*
 * Works out what a session's manifest still offers for joining. closedSegments reduces the entries
 * to one per index and keeps the unbroken run from 0; the other queries build on that run, so they
 * agree on what is kept. Each call computes it afresh and leaves the manifest unchanged.
 */
#include "KVZCore/Recording/RecordingRecovery.h"

#include <limits>
#include <map>

namespace kvz {

namespace {

using Segment = RecordingManifest::Segment;

// Strict comparison: a full tie returns false, which leaves the earlier entry in place.
bool beats(const Segment& candidate, const Segment& kept) {
  if (candidate.finished != kept.finished) return candidate.finished;
  return candidate.frames > kept.frames;
}

// Counts come from disk; a corrupt file must not overflow the sum.
std::int64_t saturatingAdd(std::int64_t sum, std::int64_t frames) {
  // Tested before adding, because signed overflow is undefined behaviour and could not be detected
  // afterwards.
  if (frames > 0 && sum > std::numeric_limits<std::int64_t>::max() - frames) return std::numeric_limits<std::int64_t>::max();
  return sum + frames;
}

}  // namespace

std::vector<Segment> RecordingRecovery::closedSegments(const RecordingManifest& manifest) {
  std::map<std::int64_t, const Segment*> byIndex;
  for (const Segment& segment : manifest.segments) {
    // The map holds pointers into the manifest's list, which stays untouched here; the winners are
    // copied only when the run is built.
    auto [it, inserted] = byIndex.try_emplace(segment.index, &segment);
    if (!inserted && beats(segment, *it->second)) it->second = &segment;
  }
  std::vector<Segment> run;
  for (std::int64_t index = 0;; ++index) {
    const auto it = byIndex.find(index);
    if (it == byIndex.end() || !it->second->finished || it->second->frames < 1) break;
    run.push_back(*it->second);
  }
  return run;
}

bool RecordingRecovery::needsRecovery(const RecordingManifest& manifest) {
  return !manifest.finishedAt && !closedSegments(manifest).empty();
}

std::int64_t RecordingRecovery::recoverableFrames(const RecordingManifest& manifest) {
  std::int64_t sum = 0;
  for (const Segment& segment : closedSegments(manifest)) sum = saturatingAdd(sum, segment.frames);
  return sum;
}

double RecordingRecovery::recoverableSeconds(const RecordingManifest& manifest) {
  // The negated test also turns a NaN rate into 0 and prevents division by zero.
  if (!(manifest.sampleRate > 0)) return 0;
  return static_cast<double>(recoverableFrames(manifest)) / manifest.sampleRate;
}

// With closed segments 0 (100 frames) and 2 (80 frames) and no segment 1, the run is one long: 100
// frames are recoverable and 80 discarded. A losing duplicate of index 0 would not be counted.
std::int64_t RecordingRecovery::discardedFrames(const RecordingManifest& manifest) {
  const std::int64_t runLength = static_cast<std::int64_t>(closedSegments(manifest).size());
  std::int64_t sum = 0;
  for (const Segment& segment : manifest.segments) {
    const bool inRun = segment.index >= 0 && segment.index < runLength;
    // A negative count is corrupt; it must not hide frames counted from other entries.
    if (!inRun && segment.frames > 0) sum = saturatingAdd(sum, segment.frames);
  }
  return sum;
}

}  // namespace kvz
