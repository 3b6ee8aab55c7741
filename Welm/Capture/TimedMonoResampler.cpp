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
    moveHeldLater(static_cast<std::uint64_t>(std::llround(clock_.lastErrorSeconds() * ticksPerSecond_)));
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

// Where the stream's own hole lies in the held audio, as (block, sample): a server that lost time
// fills the periods it lost with digital silence, and the first block it hands out afterwards may
// still carry a period or two captured before. The first stretch of silence of kOwnHoleSeconds or
// more within kOwnHoleSearchSeconds of the step; the step itself when there is none (or the
// silence starts there).
std::pair<std::size_t, std::size_t> TimedMonoResampler::ownHole() const {
  const double rate = clock_.settings().sampleRate;
  const auto needed = static_cast<std::size_t>(std::ceil(kOwnHoleSeconds * rate));
  const auto searched = static_cast<std::size_t>(kOwnHoleSearchSeconds * rate);
  std::size_t position = 0;  // samples from the step
  std::size_t run = 0;
  std::pair<std::size_t, std::size_t> start{0, 0};
  for (std::size_t b = 0; b < held_.size(); ++b) {
    const std::vector<float>& samples = held_[b].samples;
    for (std::size_t i = 0; i < samples.size(); ++i, ++position) {
      if (samples[i] != 0.0f) {
        if (position >= searched) return {0, 0};
        run = 0;
        continue;
      }
      if (run == 0) {
        if (position >= searched) return {0, 0};
        start = {b, i};
      }
      if (++run >= needed) return start;
    }
  }
  return {0, 0};
}

// The stream moved later by `shift` ticks from its own hole on: the held blocks from there with
// it, the silence before them. The audio captured before the hole stays where it was placed.
void TimedMonoResampler::moveHeldLater(std::uint64_t shift) {
  auto [index, offset] = ownHole();
  if (offset > 0) {
    Block& whole = held_[index];
    const auto before = static_cast<std::ptrdiff_t>(offset);
    Block after{std::vector<float>(whole.samples.begin() + before, whole.samples.end()),
                {whole.time.hostTime + static_cast<std::uint64_t>(std::llround(
                                           static_cast<double>(offset) * ticksPerSecond_ / clock_.settings().sampleRate)),
                 true}};
    whole.samples.resize(offset);
    held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(++index), std::move(after));
  }
  for (std::size_t b = index; b < held_.size(); ++b) held_[b].time.hostTime += shift;
  held_[index].time.continuous = false;
}

std::vector<TimedMonoResampler::Block> TimedMonoResampler::flush() { return release(std::nullopt); }

std::vector<TimedMonoResampler::Block> TimedMonoResampler::release(std::optional<Block> last) {
  std::vector<Block> ready = std::exchange(held_, {});
  heldFrames_ = 0;
  if (last) ready.push_back(std::move(*last));
  return ready;
}

}  // namespace welm
