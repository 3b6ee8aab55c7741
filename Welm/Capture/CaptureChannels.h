#pragma once
// The part of a recording that the audio threads touch: both channel buffers on the session's
// frame clock, the block peaks since the last pump, and the sample callbacks. The engine hands the
// sources handlers that hold it weakly, so a block still in flight when the engine drops it finds
// nothing and returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Capture/HostClock.h"
#include "KVZCore/Recording/BlockTime.h"
#include "KVZCore/Recording/ChannelBuffer.h"

namespace welm {

class CaptureChannels {
 public:
  using SampleCallback = std::function<void(const float* samples, std::int64_t count)>;

  CaptureChannels(double sampleRate, std::shared_ptr<const HostClock> clock, std::uint64_t startHostTime,
                  SampleCallback onMicSamples, SampleCallback onSystemSamples);

  // Frame of `hostTime` on this session's clock (0 for a time before the start). Any thread.
  std::int64_t frameOf(std::uint64_t hostTime) const;
  // The same, negative for a time before the start: where a block captured then begins.
  std::int64_t signedFrameOf(std::uint64_t hostTime) const;
  std::int64_t nowFrame() const { return frameOf(clock_->now()); }

  // Places a microphone block (mono, session rate): at the frame of its time, or right after the
  // previous block when it continues it. Raises the microphone peak and hands the block to the
  // sample callback. The microphone's thread.
  void takeMicrophoneBlock(const float* samples, std::int64_t count, kvz::BlockTime time);
  // The same for a far-side block already resampled to mono at the session rate. Its thread.
  void takeSystemBlock(const float* samples, std::int64_t count, kvz::BlockTime time);

  // The highest block levels since the previous call (microphone, far side), reset to 0. Pump.
  std::pair<float, float> takePeaks();

  kvz::ChannelBuffer& mic() { return mic_; }
  kvz::ChannelBuffer& system() { return system_; }
  const std::shared_ptr<const HostClock>& clock() const { return clock_; }
  double sampleRate() const { return sampleRate_; }
  std::uint64_t startHostTime() const { return startHostTime_; }

 private:
  const double sampleRate_;
  const std::shared_ptr<const HostClock> clock_;
  const std::uint64_t startHostTime_;
  const SampleCallback onMicSamples_;
  const SampleCallback onSystemSamples_;
  kvz::ChannelBuffer mic_;
  kvz::ChannelBuffer system_;
  std::mutex liveMutex_;
  float liveMic_ = 0;
  float liveSystem_ = 0;
};

}  // namespace welm
