#include "Capture/TimedMonoResampler.h"

#include <exception>

namespace welm {

namespace {

kvz::CaptureClockSmoother::Settings clockSettings(double sampleRate, double ticksPerSecond) {
  kvz::CaptureClockSmoother::Settings settings;
  settings.sampleRate = sampleRate;
  settings.ticksPerSecond = ticksPerSecond;
  return settings;
}

}  // namespace

TimedMonoResampler::TimedMonoResampler(const PcmFormat& inputFormat, double sampleRate, double ticksPerSecond)
    : resampler_(inputFormat, sampleRate, /*adjustableRate=*/true), clock_(clockSettings(sampleRate, ticksPerSecond)) {}

std::optional<TimedMonoResampler::Block> TimedMonoResampler::convert(std::span<const void* const> planes,
                                                                     std::int64_t frames, std::uint64_t estimate,
                                                                     std::uint64_t now, bool discontinuity) {
  discontinuityPending_ = discontinuityPending_ || discontinuity;
  std::optional<std::vector<float>> mono;
  try {
    mono = resampler_.convert(planes, frames);
  } catch (const std::exception&) {
    discontinuityPending_ = true;  // this block is lost
    return std::nullopt;
  }
  if (!mono || mono->empty()) return std::nullopt;
  const auto count = static_cast<std::int64_t>(mono->size());
  const kvz::BlockTime time = clock_.stamp(estimate, count, now, discontinuityPending_);
  discontinuityPending_ = false;
  // Renewed with every block: libswresample ends a correction after its distance.
  if (clock_.rateCorrection() != 0 || resampler_.rateCorrection() != 0) resampler_.setRateCorrection(clock_.rateCorrection());
  return Block{std::move(*mono), time};
}

}  // namespace welm
