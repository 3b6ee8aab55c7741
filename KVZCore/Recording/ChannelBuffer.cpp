/*
 * Stores one channel's samples between the threads that append and the one that drains. timeline_
 * decides where each block lands, and storage_ must grow by exactly the frames it counts, under
 * the same lock, or frame numbers and samples drift apart.
 */
#include "KVZCore/Recording/ChannelBuffer.h"

#include <cmath>

namespace kvz {

namespace {

std::size_t reserveFrames(double sampleRate, double reserveSeconds) {
  const double frames = std::trunc(reserveSeconds * sampleRate);
  return std::isfinite(frames) && frames >= 1 ? static_cast<std::size_t>(frames) : 0;
}

}  // namespace

ChannelBuffer::ChannelBuffer(double sampleRate, double maxGapSeconds, double reserveSeconds)
    : timeline_(sampleRate, maxGapSeconds, 0) {
  storage_.reserve(reserveFrames(sampleRate, reserveSeconds));
}

void ChannelBuffer::append(std::int64_t frameIndex, const float* samples, std::int64_t count, bool continuesStream,
                           std::optional<std::int64_t> deliveredAt) {
  if (count < 1 || samples == nullptr) return;
  const std::lock_guard guard(lock_);
  const TimelinePlan plan = timeline_.plan(frameIndex, count, continuesStream, deliveredAt);
  // With 100 frames written, all audio, a block of 50 at frame 110 gets 10 zeros first; at frame
  // 90 it loses its first 10 samples.
  if (plan.silenceFrames > 0) storage_.insert(storage_.end(), static_cast<std::size_t>(plan.silenceFrames), 0.0f);
  if (plan.writeFrames > 0) {
    const float* first = samples + plan.skipInputFrames;
    storage_.insert(storage_.end(), first, first + plan.writeFrames);
  }
}

std::vector<float> ChannelBuffer::drain(std::int64_t target) {
  const std::lock_guard guard(lock_);
  if (target <= baseFrame_) return {};
  // Padding first guarantees that storage_ reaches the target, so the range copied below stays
  // within it.
  const std::int64_t pad = timeline_.padSilence(target);
  if (pad > 0) storage_.insert(storage_.end(), static_cast<std::size_t>(pad), 0.0f);
  const auto count = static_cast<std::ptrdiff_t>(target - baseFrame_);
  std::vector<float> piece(storage_.begin(), storage_.begin() + count);
  // Erasing keeps the vector's capacity, so the reserved room serves later appends too.
  storage_.erase(storage_.begin(), storage_.begin() + count);
  baseFrame_ = target;
  return piece;
}

ChannelBuffer::Snapshot ChannelBuffer::snapshot() const {
  const std::lock_guard guard(lock_);
  return {timeline_, baseFrame_, static_cast<std::int64_t>(storage_.size())};
}

}  // namespace kvz
