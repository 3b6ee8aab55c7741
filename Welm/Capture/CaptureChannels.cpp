/*
 * Places blocks from the microphone and the far side into two buffers by their frame since the
 * session's start, and keeps the highest level of each for the pump. A block passes through
 * buffer, peak and callback in that order, on the caller's thread. The mutex here guards only the
 * two peaks.
 */
#include "Capture/CaptureChannels.h"

#include <algorithm>
#include <span>

#include "KVZCore/Recording/AudioLevel.h"

namespace welm {

namespace {

// Gaps up to this long are filled in front of a block; longer ones over several blocks.
constexpr double kMaxGapSeconds = 30;
// Room for the safety lag plus a few pumps without reallocating.
constexpr double kReserveSeconds = 2;
constexpr float kLevelFloor = -60;

}  // namespace

CaptureChannels::CaptureChannels(double sampleRate, std::shared_ptr<const HostClock> clock, std::uint64_t startHostTime,
                                 SampleCallback onMicSamples, SampleCallback onSystemSamples)
    : sampleRate_(sampleRate),
      clock_(std::move(clock)),
      startHostTime_(startHostTime),
      onMicSamples_(std::move(onMicSamples)),
      onSystemSamples_(std::move(onSystemSamples)),
      mic_(sampleRate, kMaxGapSeconds, kReserveSeconds),
      system_(sampleRate, kMaxGapSeconds, kReserveSeconds) {}

std::int64_t CaptureChannels::frameOf(std::uint64_t hostTime) const {
  return frameIndex(hostTime, startHostTime_, clock_->ticksPerSecond(), sampleRate_);
}

std::int64_t CaptureChannels::signedFrameOf(std::uint64_t hostTime) const {
  // Host times are unsigned, so an earlier time is measured with the arguments swapped and then
  // negated: 10 ms before the start is frame -480 at 48 kHz.
  if (hostTime >= startHostTime_) return frameOf(hostTime);
  return -frameIndex(startHostTime_, hostTime, clock_->ticksPerSecond(), sampleRate_);
}

void CaptureChannels::takeMicrophoneBlock(const float* samples, std::int64_t count, kvz::BlockTime time) {
  if (samples == nullptr || count < 1) return;
  mic_.append(signedFrameOf(time.hostTime), samples, count, time.continuous, nowFrame());
  const float level = kvz::AudioLevel::level(std::span(samples, static_cast<std::size_t>(count)), kLevelFloor);
  {
    const std::lock_guard lock(liveMutex_);
    liveMic_ = std::max(liveMic_, level);
  }
  // Runs after the lock is released, so a slow callback does not hold up takePeaks(). It gets the
  // caller's own pointer, not a copy.
  if (onMicSamples_) onMicSamples_(samples, count);
}

void CaptureChannels::takeSystemBlock(const float* samples, std::int64_t count, kvz::BlockTime time) {
  if (samples == nullptr || count < 1) return;
  system_.append(signedFrameOf(time.hostTime), samples, count, time.continuous, nowFrame());
  const float level = kvz::AudioLevel::level(std::span(samples, static_cast<std::size_t>(count)), kLevelFloor);
  {
    const std::lock_guard lock(liveMutex_);
    liveSystem_ = std::max(liveSystem_, level);
  }
  if (onSystemSamples_) onSystemSamples_(samples, count);
}

std::pair<float, float> CaptureChannels::takePeaks() {
  const std::lock_guard lock(liveMutex_);
  // Reading and resetting under one lock means no block's peak is lost between the two.
  return {std::exchange(liveMic_, 0.0f), std::exchange(liveSystem_, 0.0f)};
}

}  // namespace welm
