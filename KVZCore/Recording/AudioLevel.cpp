/*
 * Turns samples into a meter level in three stages: rms() to an amplitude, dbfs() to decibels,
 * normalized() to a fraction.
 */
#include "KVZCore/Recording/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace kvz {

float AudioLevel::rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

float AudioLevel::rms(const float* samples, std::int64_t count) {
  if (count <= 0 || samples == nullptr) return 0;
  return rms(std::span<const float>(samples, static_cast<std::size_t>(count)));
}

float AudioLevel::dbfs(float amplitude) {
  // The negated test also catches NaN, which fails every ordered comparison.
  if (!(amplitude > 0)) return minimumDecibels;
  return std::max(20.0f * std::log10(amplitude), minimumDecibels);
}

float AudioLevel::normalized(float decibels, float floor) {
  if (!(floor < 0) || !(decibels > floor)) return 0;
  // With a floor of -60, -15 dB gives 45 / 60 = 0.75; levels above 0 dB clamp to 1.
  return std::clamp((decibels - floor) / -floor, 0.0f, 1.0f);
}

float AudioLevel::level(std::span<const float> samples, float floor) { return normalized(dbfs(rms(samples)), floor); }

}  // namespace kvz
