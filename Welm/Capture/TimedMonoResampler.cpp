#include "Capture/TimedMonoResampler.h"

#include <cmath>
#include <exception>
#include <utility>

namespace welm {

namespace {

kvz::CaptureClockSmoother::Settings clockSettings(double sampleRate, double ticksPerSecond) {
  kvz::CaptureClockSmoother::Settings settings;
  settings.sampleRate = sampleRate;
  settings.ticksPerSecond = ticksPerSecond;
  return settings;
}

}  // namespace

TimedMonoResampler::TimedMonoResampler(const PcmFormat& inputFormat, double sampleRate, double ticksPerSecond,
                                       std::shared_ptr<ServerSteps> steps, std::string stream)
    : resampler_(inputFormat, sampleRate, /*adjustableRate=*/true),
      clock_(clockSettings(sampleRate, ticksPerSecond)),
      ticksPerSecond_(ticksPerSecond),
      steps_(std::move(steps)),
      stream_(std::move(stream)) {}

// Before a block is stamped: the steps the server's other streams held since the last block.
void TimedMonoResampler::learnServerSteps() {
  if (!steps_) return;
  for (const std::uint64_t at : steps_->othersSince(stream_, stepsSeen_)) clock_.noteServerStep(at);
}

// After it: a step this stream held, once.
void TimedMonoResampler::reportHeldStep() {
  const std::optional<std::uint64_t> held = clock_.lastHeldStep();
  if (!steps_ || !held || held == stepReported_) return;
  steps_->report(stream_, *held);
  stepReported_ = held;
}

std::vector<TimedMonoResampler::Block> TimedMonoResampler::convert(std::span<const void* const> planes,
                                                                   std::int64_t frames, std::uint64_t estimate,
                                                                   std::uint64_t now, bool discontinuity) {
  discontinuityPending_ = discontinuityPending_ || discontinuity;
  std::optional<std::vector<float>> mono;
  try {
    mono = resampler_.convert(planes, frames);
  } catch (const std::exception&) {
    discontinuityPending_ = true;  // this block is lost
    return {};
  }
  if (!mono || mono->empty()) return {};
  const auto count = static_cast<std::int64_t>(mono->size());
  learnServerSteps();
  Block block{std::move(*mono), clock_.stamp(estimate, count, now, discontinuityPending_)};
  reportHeldStep();
  discontinuityPending_ = false;
  // Renewed with every block: libswresample ends a correction after its distance.
  if (clock_.rateCorrection() != 0 || resampler_.rateCorrection() != 0) resampler_.setRateCorrection(clock_.rateCorrection());

  if (clock_.lastDecision() == kvz::CaptureClockSmoother::Decision::corrected && !held_.empty() &&
      clock_.lastErrorSeconds() > 0) {
    // The stream moved later from the step on: the held blocks with it, the silence before them.
    const auto shift = static_cast<std::uint64_t>(std::llround(clock_.lastErrorSeconds() * ticksPerSecond_));
    for (Block& h : held_) h.time.hostTime += shift;
    held_.front().time.continuous = false;
    block.time.continuous = true;  // it starts where the last held block now ends
  }
  if (!clock_.mayMoveLater()) return release(std::move(block));
  heldFrames_ += count;
  held_.push_back(std::move(block));
  std::vector<Block> ready;
  const double limit = kMaxHeldSeconds * clock_.settings().sampleRate;
  std::size_t passed = 0;
  while (passed + 1 < held_.size() && static_cast<double>(heldFrames_) > limit) {
    heldFrames_ -= static_cast<std::int64_t>(held_[passed].samples.size());
    ++passed;
  }
  if (passed > 0) {
    ready.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.begin() + passed));
    held_.erase(held_.begin(), held_.begin() + passed);
  }
  return ready;
}

std::vector<TimedMonoResampler::Block> TimedMonoResampler::flush() { return release(std::nullopt); }

std::vector<TimedMonoResampler::Block> TimedMonoResampler::release(std::optional<Block> last) {
  std::vector<Block> ready = std::exchange(held_, {});
  heldFrames_ = 0;
  if (last) ready.push_back(std::move(*last));
  return ready;
}

}  // namespace welm
