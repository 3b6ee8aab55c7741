#include "CaptureClockSmoother.h"

#include <algorithm>
#include <cmath>

namespace kvz {

namespace {

// Signed difference a - b in ticks, as a double (host times stay far below 2^53 ns in practice).
double signedDifference(std::uint64_t a, std::uint64_t b) {
  return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
}

std::uint64_t offsetBy(std::uint64_t base, double ticks) {
  const auto step = static_cast<std::int64_t>(std::llround(ticks));
  if (step >= 0) return base + static_cast<std::uint64_t>(step);
  const auto back = static_cast<std::uint64_t>(-step);
  return back >= base ? 0 : base - back;
}

}  // namespace

CaptureClockSmoother::CaptureClockSmoother(Settings settings) : settings_(settings) {}

double CaptureClockSmoother::ticksFor(std::int64_t frames) const {
  if (!(settings_.sampleRate > 0) || !(settings_.ticksPerSecond > 0)) return 0;
  return static_cast<double>(frames) * settings_.ticksPerSecond / settings_.sampleRate;
}

void CaptureClockSmoother::reset() {
  anchored_ = false;
  framesSinceAnchor_ = 0;
  recentErrors_.clear();
  lastError_ = 0;
}

std::uint64_t CaptureClockSmoother::reanchor(std::uint64_t at, Decision why) {
  anchored_ = true;
  anchor_ = at;
  framesSinceAnchor_ = 0;
  recentErrors_.clear();
  lastDecision_ = why;
  return at;
}

std::uint64_t CaptureClockSmoother::stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now,
                                          bool discontinuity) {
  frames = std::max<std::int64_t>(frames, 0);
  // The latest start at which the block still ends no later than now.
  const std::uint64_t latest = offsetBy(now, -ticksFor(frames));

  // An estimate in the future (a monitor reports frames before they are audible) counts as a
  // block that ends now; the drift is measured against that, so it does not re-anchor again and again.
  estimate = std::min(estimate, latest);

  std::uint64_t result = 0;
  if (!anchored_ || discontinuity) {
    lastError_ = 0;
    result = reanchor(estimate, Decision::anchored);
  } else {
    const std::uint64_t expected = offsetBy(anchor_, ticksFor(framesSinceAnchor_));
    const double tps = settings_.ticksPerSecond > 0 ? settings_.ticksPerSecond : 1;
    const double error = signedDifference(estimate, expected) / tps;
    lastError_ = error;
    if (std::fabs(error) > settings_.gapSeconds) {
      result = reanchor(estimate, Decision::gap);
    } else {
      recentErrors_.push_back(error);
      const auto window = static_cast<std::size_t>(std::max(settings_.driftWindow, 1));
      if (recentErrors_.size() > window) recentErrors_.erase(recentErrors_.begin());
      const auto [low, high] = std::minmax_element(recentErrors_.begin(), recentErrors_.end());
      const bool full = recentErrors_.size() == window;
      const double shift = !full ? 0
                           : *low > settings_.driftToleranceSeconds ? *low
                           : *high < -settings_.driftToleranceSeconds ? *high
                                                                       : 0;
      if (shift != 0) {
        result = reanchor(std::min(offsetBy(expected, shift * tps), latest), Decision::drift);
      } else if (expected > latest) {
        result = reanchor(latest, Decision::heldBack);
      } else {
        result = expected;
        lastDecision_ = Decision::contiguous;
      }
    }
  }
  framesSinceAnchor_ += frames;
  return result;
}

}  // namespace kvz
