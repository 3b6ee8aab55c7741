#pragma once
// A test tone that stands in for a capture source: on its own thread it produces a sine tone in
// blocks stamped with host times, exactly as a device would, so the whole recording path (frame
// clock, channel buffers, pump, segments, join) runs without devices.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/TimerThread.h"
#include "KVZCore/Recording/BlockTime.h"

namespace welm {

class SyntheticTone {
 public:
  // Receives each block on the tone's thread; the pointer is valid only during the call. Every
  // block but the first continues the one before it.
  using Sink = std::function<void(const float* samples, std::int64_t count, kvz::BlockTime time)>;

  struct Shape {
    double frequency = 440;   // Hz
    float amplitude = 0.25f;
    double periodSeconds = 0.047;
  };
  static constexpr Shape kMicrophone{440, 0.25f, 0.047};
  static constexpr Shape kFarSide{1000, 0.0625f, 0.031};

  // `originHostTime` is where frame 0 of the recording lies: blocks are cut on that frame clock.
  SyntheticTone(Shape shape, double sampleRate, std::shared_ptr<const HostClock> clock, std::uint64_t originHostTime,
                Sink sink);
  ~SyntheticTone();  // stops

  // Starts the tone; the first block comes at once. Not on the tone's thread.
  void start();
  // Stops the tone and waits for a block in flight; no block comes afterwards. Not on the tone's thread.
  void stop();

 private:
  void tick();

  const Shape shape_;
  const double sampleRate_;
  const double phaseStep_;
  const std::shared_ptr<const HostClock> clock_;
  const std::uint64_t origin_;
  const Sink sink_;
  // Touched only on the tone's thread.
  std::uint64_t previousTick_ = 0;
  double phase_ = 0;
  std::vector<float> block_;
  TimerThread thread_;
};

}  // namespace welm
