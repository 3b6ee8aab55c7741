#pragma once
// The bookkeeping of one channel on the session's shared frame clock. A block that starts a stream
// (its first, or the first after lost data) lands at the frame where it was captured: a hole in
// front of it becomes silence (at most maxGapFrames per block). A block that continues its stream
// lands where the stream's previous block ended, so a gapless stream is stored gapless. Only what
// repeats audio already stored is dropped. A block whose place the drain already padded over (it
// came later than the pump waited) is not lost: it lands after the padding, and its stream goes
// on from there, later by that much. Frames before the start frame are not lost audio: they were
// captured before the recording began and are counted apart. Frame counts and indices are at the
// session rate.
#include <cstdint>
#include <optional>

#include "KVZCore/Recording/TimelinePlan.h"

namespace kvz {

class ChannelTimeline {
 public:
  // maxGapFrames = round(maxGapSeconds x sampleRate), halves away from zero, 0 below one frame.
  ChannelTimeline(double sampleRate, double maxGapSeconds, std::int64_t startFrame);

  // Plans the block of `count` frames captured at `frameIndex` and advances the counters. With
  // `continuesStream` the block lands where the previous block ended instead (at `frameIndex`
  // when there was none).
  // `deliveredAt`, when given, is the frame of the moment the block was handed out: the channel
  // learns how far behind that its blocks land (deliveryLagFrames).
  TimelinePlan plan(std::int64_t frameIndex, std::int64_t count, bool continuesStream = false,
                    std::optional<std::int64_t> deliveredAt = std::nullopt);
  // The same plan without changing anything.
  TimelinePlan preview(std::int64_t frameIndex, std::int64_t count, bool continuesStream = false) const;
  // Fills with silence up to `frame` (no gap limit); returns the frames added, 0 when none.
  std::int64_t padSilence(std::int64_t frame);

  double sampleRate() const { return sampleRate_; }
  std::int64_t maxGapFrames() const { return maxGapFrames_; }
  std::int64_t writtenFrames() const { return writtenFrames_; }  // the next expected frame
  std::int64_t silenceFrames() const { return silenceFrames_; }  // gap fill and drain padding
  std::int64_t droppedFrames() const { return droppedFrames_; }  // input discarded at or after the start
  std::int64_t framesBeforeStart() const { return framesBeforeStart_; }  // input captured before it
  // Where the last block of the stream ended (its frames may lie before writtenFrames when the
  // channel was padded since); none before the first block.
  std::optional<std::int64_t> streamEnd() const { return hasStream_ ? std::optional(streamEnd_) : std::nullopt; }
  std::int64_t clampedGaps() const { return clampedGaps_; }
  // Blocks that landed later than their place because the drain had padded over it, and by how
  // many frames in all.
  std::int64_t shifts() const { return shifts_; }
  std::int64_t shiftedFrames() const { return shiftedFrames_; }
  // The most any block's place lay behind the moment it was handed out: the drain must stay at
  // least this far behind now to pad over nothing that is still coming. 0 before any delivery.
  std::int64_t deliveryLagFrames() const { return deliveryLagFrames_; }
  // 0 when the rate is not positive.
  double writtenSeconds() const;
  double silenceSeconds() const;

 private:
  std::int64_t landingFrame(std::int64_t frameIndex, bool continuesStream) const;

  double sampleRate_;
  std::int64_t maxGapFrames_;
  std::int64_t startFrame_;
  std::int64_t writtenFrames_;
  // Where the stream's last block ended; none before the first block.
  bool hasStream_ = false;
  std::int64_t streamEnd_ = 0;
  // The end of the last audio stored; what lies between it and writtenFrames is drain padding.
  std::int64_t audioEnd_;
  std::int64_t silenceFrames_ = 0;
  std::int64_t framesBeforeStart_ = 0;
  std::int64_t droppedFrames_ = 0;
  std::int64_t clampedGaps_ = 0;
  std::int64_t shifts_ = 0;
  std::int64_t shiftedFrames_ = 0;
  std::int64_t deliveryLagFrames_ = 0;
};

}  // namespace kvz
