#include "Capture/SyntheticTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace welm {

namespace {

std::chrono::nanoseconds toDuration(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace

SyntheticTone::SyntheticTone(Shape shape, double sampleRate, std::shared_ptr<const HostClock> clock,
                             std::uint64_t originHostTime, Sink sink)
    : shape_(shape),
      sampleRate_(sampleRate),
      phaseStep_(sampleRate > 0 ? shape.frequency * 2 * std::numbers::pi / sampleRate : 0),
      clock_(std::move(clock)),
      origin_(originHostTime),
      sink_(std::move(sink)),
      thread_("kvz.synth." + std::to_string(std::llround(shape.frequency)), toDuration(shape.periodSeconds),
              [this] { tick(); }) {}

SyntheticTone::~SyntheticTone() { stop(); }

void SyntheticTone::start() { thread_.start(std::chrono::nanoseconds(0)); }

void SyntheticTone::stop() { thread_.stop(); }

void SyntheticTone::tick() {
  const std::uint64_t now = clock_->now();
  const std::uint64_t previous = previousTick_;
  const std::uint64_t stamp = previous == 0 ? now : previous;
  // The block runs from its stamp's frame to the frame of this tick, both rounded on the
  // recording's frame clock, so the next block (stamped with this tick) starts exactly where this
  // one ends. Rounding the elapsed time on its own would leave a frame of silence or overlap
  // between blocks now and then: a click in the tone. A late tick gives a longer block, never a hole.
  const double ticksPerSecond = clock_->ticksPerSecond();
  const std::int64_t first = frameIndex(stamp, origin_, ticksPerSecond, sampleRate_);
  const std::int64_t end = previous == 0 ? first + std::llround(shape_.periodSeconds * sampleRate_)
                                         : frameIndex(now, origin_, ticksPerSecond, sampleRate_);
  const auto count = std::max<std::int64_t>(1, end - first);
  previousTick_ = now;

  block_.resize(static_cast<std::size_t>(count));
  constexpr double kTwoPi = 2 * std::numbers::pi;
  for (float& sample : block_) {
    sample = shape_.amplitude * static_cast<float>(std::sin(phase_));
    phase_ += phaseStep_;
    if (phase_ > kTwoPi) phase_ -= kTwoPi;
  }
  // Stamped with the previous tick: the block covers the time since then. The first block is
  // stamped with its own tick, so the second overlaps it and the timeline trims the overlap.
  sink_(block_.data(), count, stamp);
}

}  // namespace welm
