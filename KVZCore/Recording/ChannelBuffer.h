#pragma once
// One channel's samples on the session's frame clock: sources append blocks from their audio
// threads at the frame where they were captured, the pump drains every channel up to the same
// frame and gets equal-length pieces. A channel that delivered nothing up to the target is padded
// with silence, so a silent or failed source never shifts the other channel.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "KVZCore/Recording/ChannelTimeline.h"

namespace kvz {

class ChannelBuffer final {
 public:
  // A consistent view of the bookkeeping, read under the lock.
  struct Snapshot {
    ChannelTimeline timeline;
    std::int64_t baseFrame;     // first frame still stored; everything before it was drained
    std::int64_t storedFrames;  // always timeline.writtenFrames() - baseFrame
  };

  // Starts at frame 0 with room for trunc(reserveSeconds x sampleRate) samples.
  ChannelBuffer(double sampleRate, double maxGapSeconds, double reserveSeconds);

  ChannelBuffer(const ChannelBuffer&) = delete;
  ChannelBuffer& operator=(const ChannelBuffer&) = delete;

  // `count` samples captured at `frameIndex`, or continuing the stream's previous block (see
  // ChannelTimeline::plan). Nothing happens for a count below 1.
  // `deliveredAt`: the frame of the moment it was handed out, when known.
  void append(std::int64_t frameIndex, const float* samples, std::int64_t count, bool continuesStream = false,
              std::optional<std::int64_t> deliveredAt = std::nullopt);
  // Exactly target - baseFrame samples (silence where the channel had nothing), or none when the
  // target is not past baseFrame.
  std::vector<float> drain(std::int64_t target);

  Snapshot snapshot() const;

 private:
  mutable std::mutex lock_;
  ChannelTimeline timeline_;
  std::vector<float> storage_;  // frames baseFrame_ ..< timeline_.writtenFrames()
  std::int64_t baseFrame_ = 0;
};

}  // namespace kvz
