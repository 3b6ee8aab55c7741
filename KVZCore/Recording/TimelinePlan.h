#pragma once
// Where one incoming block lands on a channel: silence in front, a discarded head, the rest stored.
#include <cstdint>

namespace kvz {

struct TimelinePlan {
  std::int64_t silenceFrames = 0;    // silence to insert before the block
  std::int64_t skipInputFrames = 0;  // frames to discard from the head of the block
  std::int64_t writeFrames = 0;      // frames of the block to store, from skipInputFrames on
  bool gapWasClamped = false;        // the hole in front was longer than the channel's gap limit

  // The frames the plan adds to the channel.
  std::int64_t outputFrames() const { return silenceFrames + writeFrames; }
  bool isEmpty() const { return silenceFrames == 0 && writeFrames == 0; }

  friend bool operator==(const TimelinePlan&, const TimelinePlan&) = default;
};

}  // namespace kvz
