#include "KVZCore/Recording/CaptureClockSmoother.h"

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

bool CaptureClockSmoother::Window::push(double value, std::int64_t blockFrames, std::int64_t length) {
  entries.emplace_back(value, blockFrames);
  frames += blockFrames;
  while (!entries.empty() && frames - entries.front().second >= length) {
    frames -= entries.front().second;
    entries.pop_front();
  }
  return frames >= length;
}

double CaptureClockSmoother::Window::min() const {
  double result = entries.empty() ? 0 : entries.front().first;
  for (const auto& [value, count] : entries) result = std::min(result, value);
  return result;
}

double CaptureClockSmoother::Window::max() const {
  double result = entries.empty() ? 0 : entries.front().first;
  for (const auto& [value, count] : entries) result = std::max(result, value);
  return result;
}

void CaptureClockSmoother::Window::clear() {
  entries.clear();
  frames = 0;
}

std::int64_t CaptureClockSmoother::windowFrames() const {
  return std::max<std::int64_t>(1, std::llround(settings_.windowSeconds * settings_.sampleRate));
}

const char* CaptureClockSmoother::describe(Decision decision) {
  switch (decision) {
    case Decision::anchored: return "anchored";
    case Decision::contiguous: return "back to back";
    case Decision::gap: return "re-anchored after a confirmed jump";
    case Decision::deliveryJump: return "re-anchored at a jump in delivery";
    case Decision::glitch: return "ignored an outlying estimate";
    case Decision::drift: return "re-anchored for drift";
    case Decision::heldBack: return "held back further";
    case Decision::released: return "held back less";
  }
  return "unknown";
}

CaptureClockSmoother::CaptureClockSmoother(Settings settings) : settings_(settings) {}

double CaptureClockSmoother::ticksFor(std::int64_t frames) const {
  if (!(settings_.sampleRate > 0) || !(settings_.ticksPerSecond > 0)) return 0;
  return static_cast<double>(frames) * settings_.ticksPerSecond / settings_.sampleRate;
}

double CaptureClockSmoother::holdBackSeconds() const {
  return settings_.ticksPerSecond > 0 ? static_cast<double>(holdBack_) / settings_.ticksPerSecond : 0;
}

void CaptureClockSmoother::reset() {
  anchored_ = false;
  framesSinceAnchor_ = 0;
  recentErrors_.clear();
  holdBack_ = 0;
  recentRoom_.clear();
  lastError_ = 0;
  previousNow_.reset();
}

// True when the delivery shows a jump of about `jumpSeconds`: the host time since the previous
// block exceeds this block's duration by about that much (the stream handed nothing out: the data
// really stopped), or falls short of it by about that much (the stream handed out a stretch
// again). A stream that was merely read late hands out a longer block, which shows no jump.
bool CaptureClockSmoother::deliveryShows(double jumpSeconds, std::int64_t frames, std::uint64_t now) const {
  if (!previousNow_ || !(settings_.ticksPerSecond > 0)) return false;
  const double pause = (signedDifference(now, *previousNow_) - ticksFor(frames)) / settings_.ticksPerSecond;
  // The latency around a pause may differ somewhat from before it; long pauses get a wider margin.
  const double margin = std::max(settings_.gapSeconds, std::fabs(pause) / 4);
  return std::fabs(pause) > settings_.gapSeconds && std::fabs(jumpSeconds - pause) <= margin;
}

// Sets the anchor for this block and the decision about it.
void CaptureClockSmoother::place(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity) {
  const auto reanchor = [this](std::uint64_t at, Decision why) {
    anchored_ = true;
    anchor_ = at;
    framesSinceAnchor_ = 0;
    recentErrors_.clear();
    lastDecision_ = why;
  };
  if (!anchored_ || discontinuity) {
    lastError_ = 0;
    reanchor(estimate, Decision::anchored);
    return;
  }
  const std::uint64_t expected = offsetBy(anchor_, ticksFor(framesSinceAnchor_));
  const double tps = settings_.ticksPerSecond > 0 ? settings_.ticksPerSecond : 1;
  const double error = signedDifference(estimate, expected) / tps;
  lastError_ = error;
  const bool outlying = std::fabs(error) > settings_.gapSeconds;
  if (outlying && deliveryShows(error, frames, now)) {
    reanchor(estimate, Decision::deliveryJump);
    return;
  }
  // Any other jump counts only as part of the drift window: it moves the anchor once a whole
  // window of estimates is off the same way, by the smallest offset, so a lone outlier (or a
  // short run of them) never does.
  if (recentErrors_.push(error, frames, windowFrames())) {
    const double low = recentErrors_.min(), high = recentErrors_.max();
    const double tolerance = settings_.driftToleranceSeconds;
    const double shift = low > tolerance ? low : high < -tolerance ? high : 0;
    if (shift != 0) {
      reanchor(offsetBy(expected, shift * tps),
               std::fabs(shift) > settings_.gapSeconds ? Decision::gap : Decision::drift);
      return;
    }
  }
  lastDecision_ = outlying ? Decision::glitch : Decision::contiguous;
}

// Keeps a block starting at `time` from starting after now; returns the held-back start.
std::uint64_t CaptureClockSmoother::holdBack(std::uint64_t time, std::uint64_t now, std::int64_t frames) {
  const double tps = settings_.ticksPerSecond > 0 ? settings_.ticksPerSecond : 1;
  const double over = signedDifference(time, now) - static_cast<double>(holdBack_);
  if (over > 0) {
    holdBack_ += static_cast<std::uint64_t>(std::ceil(over));
    recentRoom_.clear();
    if (lastDecision_ == Decision::contiguous) lastDecision_ = Decision::heldBack;
  } else if (holdBack_ > 0 && recentRoom_.push(-over / tps, frames, windowFrames())) {
    const double room = recentRoom_.min();
    if (room > settings_.driftToleranceSeconds) {
      holdBack_ -= std::min(holdBack_, static_cast<std::uint64_t>(room * tps));
      recentRoom_.clear();
      if (lastDecision_ == Decision::contiguous) lastDecision_ = Decision::released;
    }
  }
  return holdBack_ >= time ? 0 : time - holdBack_;
}

std::uint64_t CaptureClockSmoother::stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now,
                                          bool discontinuity) {
  frames = std::max<std::int64_t>(frames, 0);
  place(estimate, frames, now, discontinuity);
  previousNow_ = now;
  const std::uint64_t time = offsetBy(anchor_, ticksFor(framesSinceAnchor_));
  framesSinceAnchor_ += frames;
  return holdBack(time, now, frames);
}

}  // namespace kvz
