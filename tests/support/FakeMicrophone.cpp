/*
 * Plays a synthetic tone into the handler given to start() and counts calls and frames in a record
 * shared with the test. Starting and resuming make a new tone; stopping, pausing and destruction
 * join it, so while tone_ is set blocks may be arriving. Each block goes through deliver(), which
 * cuts out the quiet window, to pass(), which marks whether its frames follow the last ones
 * passed.
 */
#include "FakeMicrophone.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace welm::test {

FakeMicrophone::FakeMicrophone(Config config, std::shared_ptr<const HostClock> clock, Script script,
                               std::shared_ptr<Record> record)
    : config_(config), clock_(std::move(clock)), script_(std::move(script)), record_(std::move(record)) {}

FakeMicrophone::~FakeMicrophone() { endTone(); }

void FakeMicrophone::start(Handler handler) {
  if (tone_) return;
  ++record_->starts;
  if (script_.startError) throw std::runtime_error(*script_.startError);
  handler_ = std::move(handler);
  // Set here and not in resume(), so the quiet window counts from the start even across pauses.
  origin_ = clock_->now();
  beginTone();
}

void FakeMicrophone::stop() {
  ++record_->stops;
  if (!tone_) return;
  endTone();
  handler_ = nullptr;
}

void FakeMicrophone::pause() {
  ++record_->pauses;
  endTone();
}

void FakeMicrophone::resume() {
  ++record_->resumes;
  if (tone_ || !handler_) return;
  if (script_.resumeError) throw std::runtime_error(*script_.resumeError);
  beginTone();
}

void FakeMicrophone::beginTone() {
  tone_ = std::make_unique<SyntheticTone>(script_.tone, config_.sampleRate, clock_, clock_->now(),
                                          [this](const float* s, std::int64_t n, kvz::BlockTime t) { deliver(s, n, t); });
  tone_->start();
}

void FakeMicrophone::endTone() {
  if (tone_) tone_->stop();  // joins: no block in flight afterwards
  tone_.reset();
}

void FakeMicrophone::deliver(const float* samples, std::int64_t count, kvz::BlockTime time) {
  const std::uint64_t hostTime = time.hostTime;
  // Only ever cleared here: a break that falls into the quiet window is still reported with the
  // next frames passed.
  if (!time.continuous) continues_ = false;
  // The quiet window is cut frame by frame, not block by block: on a busy machine a late tick
  // brings a longer block, which must not stretch the silence.
  const double rate = config_.sampleRate;
  const double ticksPerSecond = clock_->ticksPerSecond();
  const double at = secondsBetween(origin_, hostTime, ticksPerSecond);
  // At 48000 Hz, a 480-frame block that begins at 1.000 s with quietFrom 1.005 gives frame 240; a
  // quietTo of 1.5 gives 24240, clamped to 480, so the block's second half is dropped.
  const auto frameOf = [&](double seconds) {
    return std::clamp<std::int64_t>(std::llround((seconds - at) * rate), 0, count);
  };
  const bool hasQuiet = script_.quietTo > script_.quietFrom;
  // Without a window both bounds are count, so the first pass() takes the whole block.
  const std::int64_t quietBegin = hasQuiet ? frameOf(script_.quietFrom) : count;
  const std::int64_t quietEnd = hasQuiet ? frameOf(script_.quietTo) : count;
  if (quietBegin > 0) pass(samples, quietBegin, hostTime);
  if (quietBegin < count) continues_ = false;  // frames left out: what follows starts anew
  if (quietEnd < count) {
    // The rest starts later than the block: 240 frames at 48000 Hz are 5 ms, or 5,000,000 ticks of
    // a nanosecond clock.
    const auto offset = static_cast<std::uint64_t>(std::llround(static_cast<double>(quietEnd) * ticksPerSecond / rate));
    pass(samples + quietEnd, count - quietEnd, hostTime + offset);
  }
}

void FakeMicrophone::pass(const float* samples, std::int64_t count, std::uint64_t hostTime) {
  record_->deliveredFrames += count;
  handler_(samples, count, kvz::BlockTime{hostTime, std::exchange(continues_, true)});
}

}  // namespace welm::test
