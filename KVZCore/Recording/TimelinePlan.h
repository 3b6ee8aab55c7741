#pragma once
// Where one incoming block lands on a channel: silence in front, a discarded head (what repeats
// audio already stored), the rest stored.
#include <cstdint>

namespace kvz {

struct TimelinePlan {
  std::int64_t silenceFrames = 0;    // silence to insert before the block
  std::int64_t skipInputFrames = 0;  // frames to discard from the head of the block
  std::int64_t writeFrames = 0;      // frames of the block to store, from skipInputFrames on
  bool gapWasClamped = false;        // the hole in front was longer than the channel's gap limit
  // How much later than its time (or its stream's end) the block lands: it came after the drain
  // had padded over its place, and audio is never discarded for being late.
  std::int64_t shiftFrames = 0;

  // The frames the plan adds to the channel.
  std::int64_t outputFrames() const { return silenceFrames + writeFrames; }
  bool isEmpty() const { return silenceFrames == 0 && writeFrames == 0; }

  friend bool operator==(const TimelinePlan&, const TimelinePlan&) = default;
};

}  // namespace kvz
