#pragma once
// The frame clock of a recording. Every captured block is placed on its channel by the host time
// at which it was captured, so both channels line up whatever their sources deliver.
#include <cstdint>

namespace welm {

class HostClock {
 public:
  virtual ~HostClock() = default;
  // Current host time in ticks. Must not advance while the system is suspended. Any thread.
  virtual std::uint64_t now() const = 0;
  // Ticks per second. Any thread.
  virtual double ticksPerSecond() const = 0;
};

// Frame index of `hostTime` on a clock whose frame 0 lies at `startHostTime`: the seconds since the
// start (0 for a time not after it or a frequency that is not positive) times `sampleRate`,
// rounded half away from zero.
std::int64_t frameIndex(std::uint64_t hostTime, std::uint64_t startHostTime, double ticksPerSecond,
                        double sampleRate);

// Seconds between two host times; 0 when `later` is not after `earlier` or the frequency is not positive.
double secondsBetween(std::uint64_t earlier, std::uint64_t later, double ticksPerSecond);

}  // namespace welm
