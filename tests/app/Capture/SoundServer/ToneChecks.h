#pragma once
// Signal checks shared by the sound-server suites.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AudioSignals.h"

namespace welm::test {

// Whether the last `frames` samples hold `frequency` (a full-scale sine gives a power of 0.25).
inline bool endsWithTone(const std::vector<float>& samples, double frequency, double rate = 48000,
                         std::size_t frames = 4800) {
  if (samples.size() < frames) return false;
  const std::vector<float> tail(samples.end() - static_cast<std::ptrdiff_t>(frames), samples.end());
  return tonePower(tail, frequency, rate) > 0.01;
}

// Whether each quarter of the last `frames` samples holds `frequency`: the tone fills the window.
inline bool endsWithSteadyTone(const std::vector<float>& samples, double frequency, std::size_t frames = 9600,
                               double rate = 48000) {
  if (samples.size() < frames) return false;
  for (std::size_t part = 0; part < 4; ++part) {
    const auto end = samples.end() - static_cast<std::ptrdiff_t>(part * frames / 4);
    const std::vector<float> quarter(end - static_cast<std::ptrdiff_t>(frames / 4), end);
    if (tonePower(quarter, frequency, rate) <= 0.01) return false;
  }
  return true;
}

// The power of `frequency` in `samples`, averaged over windows of `frames`: the drift loop may
// stretch a captured tone by up to a few tenths of a percent, and over seconds taken at once a
// tone a quarter of a hertz off cancels itself (power 0.016 for a sine whose power is 0.0625).
inline double windowedTonePower(const std::vector<float>& samples, double frequency, std::size_t frames = 4800,
                                double rate = 48000) {
  double sum = 0;
  std::size_t windows = 0;
  for (std::size_t at = 0; at + frames <= samples.size(); at += frames, ++windows) {
    const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                  samples.begin() + static_cast<std::ptrdiff_t>(at + frames));
    sum += tonePower(part, frequency, rate);
  }
  return windows == 0 ? 0 : sum / static_cast<double>(windows);
}

// Mean square of samples [from, to).
inline double meanSquare(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i, ++n) sum += static_cast<double>(s[i]) * s[i];
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

inline double decibels(double ratio) { return 10 * std::log10(ratio); }

// The longest run of samples below `floor` in magnitude, in seconds: a hole in a steady tone.
inline double longestQuietStretch(const std::vector<float>& samples, float floor = 0.01f, double rate = 48000) {
  std::size_t longest = 0, run = 0;
  for (float x : samples) {
    run = std::fabs(x) < floor ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / rate;
}

}  // namespace welm::test
