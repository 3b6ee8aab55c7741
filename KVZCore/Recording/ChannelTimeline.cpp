#include "KVZCore/Recording/ChannelTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvz {

namespace {

constexpr auto kMaxFrames = std::numeric_limits<std::int64_t>::max();

// a - b for a >= b, saturated: frame indices come from host times and may lie far apart.
std::int64_t distance(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  return __builtin_sub_overflow(a, b, &out) ? kMaxFrames : out;
}

std::int64_t gapFrames(double sampleRate, double maxGapSeconds) {
  const double frames = std::round(maxGapSeconds * sampleRate);
  if (!(frames >= 1)) return 0;  // also NaN
  return frames >= 9223372036854775808.0 ? kMaxFrames : static_cast<std::int64_t>(frames);
}

double perSecond(std::int64_t frames, double sampleRate) {
  return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0;
}

}  // namespace

ChannelTimeline::ChannelTimeline(double sampleRate, double maxGapSeconds, std::int64_t startFrame)
    : sampleRate_(sampleRate),
      maxGapFrames_(gapFrames(sampleRate, maxGapSeconds)),
      startFrame_(startFrame),
      writtenFrames_(startFrame),
      audioEnd_(startFrame) {}

std::int64_t ChannelTimeline::landingFrame(std::int64_t frameIndex, bool continuesStream) const {
  return continuesStream && hasStream_ ? streamEnd_ : frameIndex;
}

TimelinePlan ChannelTimeline::preview(std::int64_t at, std::int64_t count, bool continuesStream) const {
  if (count <= 0) return {};
  const std::int64_t frameIndex = landingFrame(at, continuesStream);
  if (frameIndex < writtenFrames_) {
    // The head that repeats stored audio (or lies before the start) goes; the rest lands after
    // whatever padding covers its place.
    const std::int64_t repeated = frameIndex < audioEnd_ ? std::min(distance(audioEnd_, frameIndex), count) : 0;
    if (repeated == count) return {0, count, 0, false};
    const std::int64_t shift = distance(writtenFrames_, std::max(frameIndex, audioEnd_));
    return {0, repeated, count - repeated, false, shift};
  }
  const std::int64_t gap = distance(frameIndex, writtenFrames_);
  return {std::min(gap, maxGapFrames_), 0, count, gap > maxGapFrames_};
}

TimelinePlan ChannelTimeline::plan(std::int64_t at, std::int64_t count, bool continuesStream,
                                   std::optional<std::int64_t> deliveredAt) {
  const TimelinePlan p = preview(at, count, continuesStream);
  if (count <= 0) return p;
  const std::int64_t frameIndex = landingFrame(at, continuesStream);
  // Where the block's stored part belongs; the drain must not have passed it when it arrives.
  const std::int64_t place = std::max(frameIndex, audioEnd_);
  if (deliveredAt && p.writeFrames > 0 && *deliveredAt > place)
    deliveryLagFrames_ = std::max(deliveryLagFrames_, distance(*deliveredAt, place));
  // The skipped head splits into what was captured before the start and what came too late.
  const std::int64_t early = frameIndex < startFrame_ ? std::min(distance(startFrame_, frameIndex), p.skipInputFrames) : 0;
  writtenFrames_ += p.outputFrames();
  silenceFrames_ += p.silenceFrames;
  framesBeforeStart_ += early;
  droppedFrames_ += p.skipInputFrames - early;
  if (p.gapWasClamped) ++clampedGaps_;
  if (p.shiftFrames > 0) {
    ++shifts_;
    shiftedFrames_ += p.shiftFrames;
  }
  if (p.writeFrames > 0) audioEnd_ = writtenFrames_;
  hasStream_ = true;
  // A shifted stream goes on from where its block landed. Saturating: a block far in the future
  // must not wrap the stream's end around.
  streamEnd_ = p.shiftFrames > 0 ? writtenFrames_ : (frameIndex > kMaxFrames - count ? kMaxFrames : frameIndex + count);
  return p;
}

std::int64_t ChannelTimeline::padSilence(std::int64_t frame) {
  if (writtenFrames_ >= frame) return 0;
  const std::int64_t added = distance(frame, writtenFrames_);
  silenceFrames_ += added;
  writtenFrames_ = frame;
  return added;
}

double ChannelTimeline::writtenSeconds() const { return perSecond(writtenFrames_, sampleRate_); }
double ChannelTimeline::silenceSeconds() const { return perSecond(silenceFrames_, sampleRate_); }

}  // namespace kvz
