/*
 * Converts host clock ticks into seconds and frame positions.
 */
#include "Capture/HostClock.h"

#include <cmath>
#include <limits>

namespace welm {

double secondsBetween(std::uint64_t earlier, std::uint64_t later, double ticksPerSecond) {
  // Tested before subtracting, because the unsigned difference would wrap; the negated comparison
  // also catches a NaN frequency.
  if (later <= earlier || !(ticksPerSecond > 0)) return 0;
  return static_cast<double>(later - earlier) / ticksPerSecond;
}

std::int64_t frameIndex(std::uint64_t hostTime, std::uint64_t startHostTime, double ticksPerSecond,
                        double sampleRate) {
  // For example, 1,500,000,000 ticks at 1e9 per second are 1.5 s, frame 72000 at 48 kHz.
  const double frames = std::round(secondsBetween(startHostTime, hostTime, ticksPerSecond) * sampleRate);
  // Out-of-range products cannot come from real clocks; clamp rather than overflow.
  if (!std::isfinite(frames)) return 0;
  // Just inside the 64-bit limit of about 9.22e18, so the cast below stays defined.
  if (frames >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (frames <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(frames);
}

}  // namespace welm
