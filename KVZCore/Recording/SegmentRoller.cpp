/*
 * Keeps a position within the current segment and cuts each incoming block at the segment
 * boundaries. The position carries over between calls, so blocks must be passed in stream order,
 * and the chunks of one call cover its block without gaps.
 */
#include "KVZCore/Recording/SegmentRoller.h"

#include <algorithm>
#include <cmath>

namespace kvz {

SegmentRoller::SegmentRoller(std::int64_t framesPerSegment, std::int64_t startIndex)
    : framesPerSegment_(std::max<std::int64_t>(framesPerSegment, 0)),
      currentIndex_(std::max<std::int64_t>(startIndex, 0)) {}

SegmentRoller SegmentRoller::withFramesPerSegment(std::int64_t framesPerSegment, std::int64_t startIndex) {
  return SegmentRoller(framesPerSegment, startIndex);
}

SegmentRoller SegmentRoller::forDuration(double segmentSeconds, double sampleRate) {
  // NaN compares false, so it falls to 0 here like a negative value.
  const double seconds = segmentSeconds > 0 ? segmentSeconds : 0;
  const double rate = sampleRate > 0 ? sampleRate : 0;
  const double frames = std::round(seconds * rate);
  // 2^63 is the first value past the counter's range; an endless segment is the honest reading.
  constexpr double kLimit = 9223372036854775808.0;
  // The negated comparison catches NaN too, as from an infinite duration times a zero rate. The
  // upper check must precede the cast, which is undefined out of range.
  if (!(frames >= 1) || frames >= kLimit) return SegmentRoller(0, 0);
  return SegmentRoller(static_cast<std::int64_t>(frames), 0);
}

std::vector<SegmentChunk> SegmentRoller::split(std::int64_t frames) {
  std::vector<SegmentChunk> chunks;
  if (frames <= 0) return chunks;
  totalFrames_ += frames;
  // Endless mode needs its own path: with a length of 0 the loop below would take nothing and
  // never end.
  if (framesPerSegment_ == 0) {
    framesInCurrentSegment_ += frames;
    chunks.push_back({currentIndex_, 0, frames, false});
    return chunks;
  }
  std::int64_t offset = 0;
  std::int64_t used = framesInCurrentSegment_;
  while (true) {
    // A segment filled exactly by the last call rolls over here, on the first frame after it.
    const bool starts = used >= framesPerSegment_;
    if (starts) {
      ++currentIndex_;
      used = 0;
    }
    // With 100-frame segments and 70 already used, a block of 150 is cut into 30, 100 and 20; the
    // last two start new segments.
    const std::int64_t take = std::min(frames, framesPerSegment_ - used);
    chunks.push_back({currentIndex_, offset, take, starts});
    used += take;
    frames -= take;
    if (frames == 0) {
      framesInCurrentSegment_ = used;
      return chunks;
    }
    offset += take;
  }
}

}  // namespace kvz
