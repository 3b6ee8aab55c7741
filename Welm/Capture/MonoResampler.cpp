#include "Capture/MonoResampler.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "KVZCore/Recording/CaptureError.h"
#include "Capture/FfmpegLog.h"
#include "KVZCore/Recording/MonoFold.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace welm {

namespace {

// libswresample counts in whole frames per second.
std::optional<int> wholeRate(double rate) {
  if (!(rate >= 1 && rate <= 768000) || std::round(rate) != rate) return std::nullopt;
  return static_cast<int>(rate);
}

// How many output frames one rate correction is spread over: libswresample ends the correction
// after them, and the correction is renewed far more often. Its resolution is one frame in this.
constexpr double kCorrectionSeconds = 10;

// A converter between two layouts, or null when FFmpeg refuses it. `alwaysResample` keeps the
// resampling filter in the path between equal rates too.
ffmpeg::Resampler makeConverter(const PcmFormat& from, const PcmFormat& to, bool alwaysResample = false) {
  const auto fromRate = wholeRate(from.sampleRate), toRate = wholeRate(to.sampleRate);
  const auto known = [](AVSampleFormat f) { return f > AV_SAMPLE_FMT_NONE && f < AV_SAMPLE_FMT_NB; };
  if (!fromRate || !toRate || from.channelCount < 1 || from.channelCount > 64 || to.channelCount < 1 ||
      !known(from.sampleFormat) || !known(to.sampleFormat)) {
    return nullptr;
  }
  AVChannelLayout fromLayout{}, toLayout{};
  av_channel_layout_default(&fromLayout, from.channelCount);
  av_channel_layout_default(&toLayout, to.channelCount);
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &toLayout, to.sampleFormat, *toRate, &fromLayout, from.sampleFormat,
                                       *fromRate, 0, nullptr);
  ffmpeg::Resampler converter(raw);
  av_channel_layout_uninit(&fromLayout);
  av_channel_layout_uninit(&toLayout);
  if (made < 0 || !converter) return nullptr;
  if (alwaysResample) {
    if (av_opt_set_int(converter.get(), "flags", SWR_FLAG_RESAMPLE, 0) < 0) return nullptr;
    // Between equal rates the filter only ever shifts by a fraction of a sample to absorb a drift
    // of a few hundred ppm: a short filter without interpolation between its 1024 phases does
    // that cleanly at a quarter of the default's cost.
    if (*fromRate == *toRate && (av_opt_set_int(converter.get(), "filter_size", 16, 0) < 0 ||
                                 av_opt_set_int(converter.get(), "linear_interp", 0, 0) < 0))
      return nullptr;
  }
  if (swr_init(converter.get()) < 0) return nullptr;
  return converter;
}

kvz::CaptureError converterUnavailable(const PcmFormat& from, const PcmFormat& to) {
  return kvz::CaptureError::formatUnavailable("converter " + from.description() + " -> " + to.description());
}

}  // namespace

MonoResampler::MonoResampler(const PcmFormat& inputFormat, double sampleRate, bool adjustableRate)
    : inputFormat_(inputFormat),
      outputFormat_(PcmFormat::monoFloat(sampleRate)),
      monoAtSourceRate_(PcmFormat::monoFloat(inputFormat.sampleRate)),
      adjustable_(adjustableRate) {
  ffmpeg::routeLogOnce();
  converter_ = makeConverter(monoAtSourceRate_, outputFormat_, adjustableRate);
  if (!converter_) throw converterUnavailable(inputFormat_, outputFormat_);
  if (!inputFormat_.isFloat32() || inputFormat_.isInterleaved()) {
    const PcmFormat planarFloat{inputFormat_.sampleRate, inputFormat_.channelCount, AV_SAMPLE_FMT_FLTP};
    // A layout we could never fold would drop every block in silence; refuse it up front.
    toPlanarFloat_ = makeConverter(inputFormat_, planarFloat);
    if (!toPlanarFloat_) throw converterUnavailable(inputFormat_, outputFormat_);
  }
  ratio_ = sampleRate / inputFormat.sampleRate;
}

bool MonoResampler::setRateCorrection(double correction) {
  if (!adjustable_ || !std::isfinite(correction)) return false;
  const int distance = static_cast<int>(std::lround(kCorrectionSeconds * outputFormat_.sampleRate));
  const double delta = std::round(std::clamp(correction, -0.1, 0.1) * distance);
  if (swr_set_compensation(converter_.get(), static_cast<int>(delta), delta == 0 ? 0 : distance) < 0) return false;
  correction_ = delta / distance;
  return true;
}

std::optional<std::vector<float>> MonoResampler::convert(std::span<const void* const> planes, std::int64_t frames) {
  if (frames <= 0 || static_cast<int>(planes.size()) != inputFormat_.planeCount()) return std::nullopt;
  const double wanted = static_cast<double>(frames) * ratio_ + 1024;
  if (frames > INT_MAX || wanted > INT_MAX) {
    throw kvz::CaptureError::formatUnavailable("output buffer " + std::to_string(static_cast<std::uint64_t>(wanted)) +
                                               " frames");
  }
  const int inFrames = static_cast<int>(frames);

  std::optional<std::vector<float>> folded;
  const float* mono = static_cast<const float*>(planes[0]);
  if (inputFormat_.channelCount != 1 || !inputFormat_.isFloat32() || inputFormat_.isInterleaved()) {
    folded = foldToMono(planes, inFrames);
    if (!folded) return std::nullopt;
    mono = folded->data();
  }

  const int capacity = static_cast<int>(static_cast<std::uint32_t>(static_cast<double>(frames) * ratio_)) + 1024;
  std::vector<float> output(static_cast<std::size_t>(capacity));
  auto* out = reinterpret_cast<std::uint8_t*>(output.data());
  const auto* in = reinterpret_cast<const std::uint8_t*>(mono);
  const int converted = swr_convert(converter_.get(), &out, capacity, &in, inFrames);
  if (converted < 0) {
    throw kvz::CaptureError::formatUnavailable("converter " + monoAtSourceRate_.description() + " -> " +
                                               outputFormat_.description() + " failed");
  }
  if (converted == 0) return std::nullopt;
  output.resize(static_cast<std::size_t>(converted));
  return output;
}

std::optional<std::vector<float>> MonoResampler::foldToMono(std::span<const void* const> planes, int frames) {
  const auto channels = static_cast<std::size_t>(inputFormat_.channelCount);
  std::vector<std::vector<float>> planar;
  std::vector<std::span<const float>> views;
  views.reserve(channels);
  if (toPlanarFloat_) {
    planar.assign(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::uint8_t*> outPlanes;
    for (auto& p : planar) outPlanes.push_back(reinterpret_cast<std::uint8_t*>(p.data()));
    std::vector<const std::uint8_t*> inPlanes;
    for (const void* p : planes) inPlanes.push_back(static_cast<const std::uint8_t*>(p));
    // Same rate: the conversion holds nothing back, so all frames come out at once.
    if (swr_convert(toPlanarFloat_.get(), outPlanes.data(), frames, inPlanes.data(), frames) != frames) return std::nullopt;
    for (const auto& p : planar) views.emplace_back(p);
  } else {
    for (const void* p : planes) views.emplace_back(static_cast<const float*>(p), static_cast<std::size_t>(frames));
  }
  return kvz::MonoFold::fold(views, static_cast<std::size_t>(frames));
}

}  // namespace welm
