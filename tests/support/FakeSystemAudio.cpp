/*
 * Plays a scripted mono tone as if it were captured system audio and counts the control calls in a
 * shared record. start() creates the source if needed and runs the tone, whose blocks pass through
 * deliver() into the caller's handler in the scripted layout. pause() drops only the tone, while
 * destroy() also forgets the handler and the created state.
 */
#include "FakeSystemAudio.h"

#include <stdexcept>

namespace welm::test {

FakeSystemAudio::FakeSystemAudio(Config, std::shared_ptr<const HostClock> clock, Script script,
                                 std::shared_ptr<Record> record)
    : clock_(std::move(clock)), script_(std::move(script)), record_(std::move(record)) {}

FakeSystemAudio::~FakeSystemAudio() {
  if (tone_) tone_->stop();
}

void FakeSystemAudio::create() {
  ++record_->creates;
  // Repeated calls are counted too, but the gate and the error apply only while nothing is
  // created.
  if (created_) return;
  if (script_.createGate) script_.createGate->pass();
  if (script_.createError) throw std::runtime_error(*script_.createError);
  created_ = true;
}

std::optional<PcmFormat> FakeSystemAudio::streamFormat() const {
  return created_ ? std::optional(script_.format) : std::nullopt;
}

void FakeSystemAudio::start(Handler handler) {
  ++record_->starts;
  create();
  if (tone_) return;
  if (script_.startError) throw std::runtime_error(*script_.startError);
  handler_ = std::move(handler);
  tone_ = std::make_unique<SyntheticTone>(script_.tone, script_.format.sampleRate, clock_, clock_->now(),
                                          [this](const float* s, std::int64_t n, kvz::BlockTime t) { deliver(s, n, t); });
  tone_->start();
  record_->running = true;
}

void FakeSystemAudio::pause() {
  ++record_->pauses;
  if (tone_) tone_->stop();
  tone_.reset();
  record_->running = false;
}

void FakeSystemAudio::destroy() {
  ++record_->destroys;
  if (tone_) tone_->stop();
  tone_.reset();
  record_->running = false;
  handler_ = nullptr;
  created_ = false;
}

void FakeSystemAudio::deliver(const float* samples, std::int64_t count, kvz::BlockTime time) {
  const int channels = script_.format.channelCount;
  const auto n = static_cast<std::size_t>(count);
  std::vector<const void*> planes;
  // One channel has the same layout either way, so planar mono takes the packed branch.
  if (script_.format.sampleFormat == AV_SAMPLE_FMT_FLTP && channels > 1) {
    planar_.assign(static_cast<std::size_t>(channels), std::vector<float>(samples, samples + n));
    for (const auto& plane : planar_) planes.push_back(plane.data());
  } else {
    packed_.resize(n * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < n; ++i) {
      // Each frame repeats its sample per channel: with two channels, samples 1, 2 become 1, 1, 2,
      // 2.
      for (int c = 0; c < channels; ++c) packed_[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = samples[i];
    }
    planes.push_back(packed_.data());
  }
  record_->deliveredFrames += count;
  Timing timing;
  if (script_.knowsHostTime) timing.capturedAt = time.hostTime;
  timing.discontinuous = !time.continuous;
  // The planes point into members that the next block overwrites.
  handler_(planes, count, timing);
}

}  // namespace welm::test
