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
  if (clock_.lastDecision() == kvz::CaptureClockSmoother::Decision::skipped && !skipHeld_)
    skipHeld_ = SkipHeld{held_.size(), clock_.lastErrorSeconds(), 0};
  if (skipHeld_) return holdAfterSkip(std::move(block));
  if (!clock_.mayMoveLater()) return release(std::move(block));
  hold(std::move(block));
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

void TimedMonoResampler::hold(Block block) {
  heldFrames_ += static_cast<std::int64_t>(block.samples.size());
  held_.push_back(std::move(block));
}

// After a skip, the blocks are held until kOwnHoleSearchSeconds of them have come; then the skip
// is placed, and they go on unless a step is being judged.
std::vector<TimedMonoResampler::Block> TimedMonoResampler::holdAfterSkip(Block block) {
  skipHeld_->frames += static_cast<std::int64_t>(block.samples.size());
  hold(std::move(block));
  if (static_cast<double>(skipHeld_->frames) < kOwnHoleSearchSeconds * clock_.settings().sampleRate) return {};
  placeSkipAtOwnHole();
  skipHeld_.reset();
  return clock_.mayMoveLater() ? std::vector<Block>{} : release(std::nullopt);
}

// Where the stream's own hole lies in the held audio from block `from` on, as (block, sample): a
// server that lost time fills the periods it lost with digital silence, and the first block it
// hands out afterwards may still carry a period or two captured before. The first stretch of
// silence of kOwnHoleSeconds or more within kOwnHoleSearchSeconds of that block; none when there
// is no such stretch.
std::optional<std::pair<std::size_t, std::size_t>> TimedMonoResampler::ownHole(std::size_t from) const {
  const double rate = clock_.settings().sampleRate;
  const auto needed = static_cast<std::size_t>(std::ceil(kOwnHoleSeconds * rate));
  const auto searched = static_cast<std::size_t>(kOwnHoleSearchSeconds * rate);
  std::size_t position = 0;  // samples from the start of block `from`
  std::size_t run = 0;
  std::pair<std::size_t, std::size_t> start{from, 0};
  for (std::size_t b = from; b < held_.size(); ++b) {
    const std::vector<float>& samples = held_[b].samples;
    for (std::size_t i = 0; i < samples.size(); ++i, ++position) {
      if (samples[i] != 0.0f) {
        if (position >= searched) return std::nullopt;
        run = 0;
        continue;
      }
      if (run == 0) {
        if (position >= searched) return std::nullopt;
        start = {b, i};
      }
      if (++run >= needed) return start;
    }
  }
  return std::nullopt;
}

// Splits held block `index` at sample `offset`; the index of the block that starts there.
std::size_t TimedMonoResampler::splitHeld(std::size_t index, std::size_t offset) {
  if (offset == 0) return index;
  Block& whole = held_[index];
  const auto ticks = std::llround(static_cast<double>(offset) * ticksPerSecond_ / clock_.settings().sampleRate);
  Block after{std::vector<float>(whole.samples.begin() + static_cast<std::ptrdiff_t>(offset), whole.samples.end()),
              {whole.time.hostTime + static_cast<std::uint64_t>(ticks), true}};
  whole.samples.resize(offset);
  held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(after));
  return index + 1;
}

// The stream moved later by `shift` ticks from its own hole on: the held blocks from there with
// it, the silence before them. The audio captured before the hole stays where it was placed.
void TimedMonoResampler::moveHeldLater(std::uint64_t shift) {
  const auto [block, offset] = ownHole(0).value_or(std::pair<std::size_t, std::size_t>{0, 0});
  const std::size_t index = splitHeld(block, offset);
  for (std::size_t b = index; b < held_.size(); ++b) held_[b].time.hostTime += shift;
  held_[index].time.continuous = false;
}

// The audio the server threw away at a move goes where its own hole is among the blocks after the
// move: those before the hole were captured before the move and continue the stream.
void TimedMonoResampler::placeSkipAtOwnHole() {
  const std::size_t first = skipHeld_->index;
  const auto hole = ownHole(first);
  if (!hole || *hole == std::pair<std::size_t, std::size_t>{first, 0}) return;
  const std::size_t index = splitHeld(hole->first, hole->second);
  const auto back = static_cast<std::uint64_t>(std::llround(skipHeld_->seconds * ticksPerSecond_));
  for (std::size_t b = first; b < index; ++b) held_[b].time.hostTime -= back;
  held_[first].time.continuous = true;
  held_[index].time.continuous = false;
}

std::vector<TimedMonoResampler::Block> TimedMonoResampler::flush() { return release(std::nullopt); }

std::vector<TimedMonoResampler::Block> TimedMonoResampler::release(std::optional<Block> last) {
  std::vector<Block> ready = std::exchange(held_, {});
  heldFrames_ = 0;
  skipHeld_.reset();
  if (last) ready.push_back(std::move(*last));
  return ready;
}

}  // namespace welm
