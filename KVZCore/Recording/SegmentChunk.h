#pragma once
// One piece of an input block as cut by SegmentRoller.
#include <cstdint>

namespace kvz {

struct SegmentChunk {
  std::int64_t segmentIndex = 0;  // segment that receives the piece
  std::int64_t inputOffset = 0;   // first frame of the piece within the input block
  std::int64_t frames = 0;
  // The piece is the first of its segment: open that segment before writing (the previous one is
  // then complete).
  bool startsNewSegment = false;

  friend bool operator==(const SegmentChunk&, const SegmentChunk&) = default;
};

}  // namespace kvz
