#pragma once
// Turning a duration in seconds into a whole count without undefined conversions.
#include <cmath>
#include <cstdint>

namespace kvz::whole_seconds {

// About 285 million years: far beyond any recording, far inside int64_t.
inline constexpr double kCap = 9.0e15;

// NaN and negatives give 0, anything above the cap (infinity included) the cap.
inline std::int64_t clamped(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::fmin(seconds, kCap));
}

}  // namespace kvz::whole_seconds
