#pragma once
// The bookkeeping of one channel on the session's shared frame clock. Blocks arrive at the frame
// where they were captured: a hole in front of a block becomes silence (at most maxGapFrames per
// block), the part of a block that overlaps what is already placed is dropped. Frame counts and
// indices are at the session rate.
#include <cstdint>

#include "KVZCore/Recording/TimelinePlan.h"

namespace kvz {

class ChannelTimeline {
 public:
  // maxGapFrames = round(maxGapSeconds x sampleRate), halves away from zero, 0 below one frame.
  ChannelTimeline(double sampleRate, double maxGapSeconds, std::int64_t startFrame);

  // Plans the block of `count` frames captured at `frameIndex` and advances the counters.
  TimelinePlan plan(std::int64_t frameIndex, std::int64_t count);
  // The same plan without changing anything.
  TimelinePlan preview(std::int64_t frameIndex, std::int64_t count) const;
  // Fills with silence up to `frame` (no gap limit); returns the frames added, 0 when none.
  std::int64_t padSilence(std::int64_t frame);

  double sampleRate() const { return sampleRate_; }
  std::int64_t maxGapFrames() const { return maxGapFrames_; }
  std::int64_t writtenFrames() const { return writtenFrames_; }  // the next expected frame
  std::int64_t silenceFrames() const { return silenceFrames_; }  // gap fill and drain padding
  std::int64_t droppedFrames() const { return droppedFrames_; }  // overlapping input discarded
  std::int64_t clampedGaps() const { return clampedGaps_; }
  // 0 when the rate is not positive.
  double writtenSeconds() const;
  double silenceSeconds() const;

 private:
  double sampleRate_;
  std::int64_t maxGapFrames_;
  std::int64_t writtenFrames_;
  std::int64_t silenceFrames_ = 0;
  std::int64_t droppedFrames_ = 0;
  std::int64_t clampedGaps_ = 0;
};

}  // namespace kvz
