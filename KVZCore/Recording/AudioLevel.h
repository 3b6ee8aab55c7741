#pragma once
// Levels of sample blocks on a decibel scale, normalised to [0, 1] for the meters and the
// silence rules.
#include <cstdint>
#include <span>

namespace kvz {

struct AudioLevel {
  AudioLevel() = delete;

  // The lowest value dbfs() returns.
  static constexpr float minimumDecibels = -120.0f;

  // Root mean square, summed in double; 0 for no samples.
  static float rms(std::span<const float> samples);
  static float rms(const float* samples, std::int64_t count);
  // 20 x log10(amplitude), never below minimumDecibels (also for 0, negatives and NaN).
  static float dbfs(float amplitude);
  // 0 at or below `floor`, 1 at 0 dBFS, linear in between. A floor of 0 or above (or NaN) and a
  // NaN level give 0.
  static float normalized(float decibels, float floor);
  static float level(std::span<const float> samples, float floor);
};

}  // namespace kvz
