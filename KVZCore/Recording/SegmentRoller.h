#pragma once
// Cuts the continuous stream of written frames into fixed-length segments. A full segment is
// closed lazily: the move to the next index happens, and is reported, only when more frames come.
// The segment with the roller's start index is opened by its owner beforehand.
#include <cstdint>
#include <vector>

#include "KVZCore/Recording/SegmentChunk.h"

namespace kvz {

class SegmentRoller {
 public:
  // `framesPerSegment` 0 (or negative) means one endless segment; a negative start index is 0.
  static SegmentRoller withFramesPerSegment(std::int64_t framesPerSegment, std::int64_t startIndex = 0);
  // round(segmentSeconds x sampleRate), halves away from zero; anything below 1 frame, or not
  // finite, or past the frame counter's range, gives one endless segment.
  static SegmentRoller forDuration(double segmentSeconds, double sampleRate);

  // The pieces of a block of `frames` frames, in input order; empty (and no change) for 0 or less.
  std::vector<SegmentChunk> split(std::int64_t frames);

  std::int64_t framesPerSegment() const { return framesPerSegment_; }
  std::int64_t currentIndex() const { return currentIndex_; }
  std::int64_t framesInCurrentSegment() const { return framesInCurrentSegment_; }
  std::int64_t totalFrames() const { return totalFrames_; }

 private:
  SegmentRoller(std::int64_t framesPerSegment, std::int64_t startIndex);

  std::int64_t framesPerSegment_;
  std::int64_t currentIndex_;
  std::int64_t framesInCurrentSegment_ = 0;
  std::int64_t totalFrames_ = 0;
};

}  // namespace kvz
