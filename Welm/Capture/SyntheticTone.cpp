#include "Capture/SyntheticTone.h"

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
  const double ticksPerSecond = clock_->ticksPerSecond();
  // Every block covers the time since the previous tick, as a device's block covers the time it
  // took to fill; the first covers one period before its tick. Its count runs from the previous
  // tick's frame to this tick's, both rounded on the recording's frame clock, so the blocks add up
  // to the clock without a rounding error piling up. A late tick gives a longer block, never a hole.
  const auto firstCount = static_cast<std::int64_t>(std::llround(shape_.periodSeconds * sampleRate_));
  const std::int64_t count =
      previous == 0 ? firstCount
                    : frameIndex(now, origin_, ticksPerSecond, sampleRate_) -
                          frameIndex(previous, origin_, ticksPerSecond, sampleRate_);
  previousTick_ = now;
  if (count < 1) return;
  const auto period = static_cast<std::uint64_t>(std::llround(shape_.periodSeconds * ticksPerSecond));
  const std::uint64_t stamp = previous != 0 ? previous : now > period ? now - period : 0;

  block_.resize(static_cast<std::size_t>(count));
  constexpr double kTwoPi = 2 * std::numbers::pi;
  for (float& sample : block_) {
    sample = shape_.amplitude * static_cast<float>(std::sin(phase_));
    phase_ += phaseStep_;
    if (phase_ > kTwoPi) phase_ -= kTwoPi;
  }
  sink_(block_.data(), count, kvz::BlockTime{stamp, previous != 0});
}

}  // namespace welm
