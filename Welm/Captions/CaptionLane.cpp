/*
 * Carries mono float samples to a sink as self-contained blocks in the output format. make checks
 * both rates and creates a resampler only when the formats differ; otherwise append merely copies.
 * append and detach take the same lock, so once detach has returned no sink call is running or
 * will start.
 */
#include "Captions/CaptionLane.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace welm {

namespace {

// Rates are later cast to int, so a fraction such as 44100.5 is refused; NaN fails the comparisons
// as well.
bool usableRate(double rate) { return rate >= 1 && rate <= 768000 && std::round(rate) == rate; }

// Mono formats with one sample per frame; planar and packed mean the same for one channel.
bool sameMono(const PcmFormat& a, const PcmFormat& b) {
  return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount &&
         av_get_packed_sample_fmt(a.sampleFormat) == av_get_packed_sample_fmt(b.sampleFormat);
}

ffmpeg::Resampler makeConverter(const PcmFormat& from, const PcmFormat& to) {
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);
  SwrContext* raw = nullptr;
  // The output's layout, format and rate come before the input's in this call.
  const int made = swr_alloc_set_opts2(&raw, &mono, to.sampleFormat, static_cast<int>(to.sampleRate), &mono,
                                       from.sampleFormat, static_cast<int>(from.sampleRate), 0, nullptr);
  ffmpeg::Resampler converter(raw);
  av_channel_layout_uninit(&mono);
  if (made < 0 || !converter || swr_init(converter.get()) < 0) return nullptr;
  return converter;
}

}  // namespace

std::shared_ptr<CaptionLane> CaptionLane::make(const PcmFormat& outputFormat, double inputSampleRate, Sink sink) {
  const PcmFormat input = PcmFormat::monoFloat(inputSampleRate);
  // The byte size is 0 for an unknown sample format, which could not size a buffer later.
  if (!usableRate(inputSampleRate) || !usableRate(outputFormat.sampleRate) || outputFormat.channelCount != 1 ||
      av_get_bytes_per_sample(outputFormat.sampleFormat) <= 0) {
    return nullptr;
  }
  ffmpeg::Resampler converter;
  if (!sameMono(input, outputFormat)) {
    converter = makeConverter(input, outputFormat);
    if (!converter) return nullptr;
  }
  return std::shared_ptr<CaptionLane>(new CaptionLane(input, outputFormat, std::move(converter), std::move(sink)));
}

CaptionLane::CaptionLane(const PcmFormat& input, const PcmFormat& output, ffmpeg::Resampler converter, Sink sink)
    : inputFormat_(input), outputFormat_(output), converter_(std::move(converter)), sink_(std::move(sink)) {}

// Multiplies before dividing to keep precision: 480 samples from 48000 to 16000 Hz give 160 + 1024
// = 1184. The spare room takes samples the resampler held back earlier.
std::int64_t CaptionLane::outputCapacity(std::int64_t count) const {
  return count * static_cast<std::int64_t>(outputFormat_.sampleRate) /
             static_cast<std::int64_t>(inputFormat_.sampleRate) +
         1024;
}

void CaptionLane::append(const float* samples, std::int64_t count) {
  if (count <= 0 || samples == nullptr) return;
  std::lock_guard guard(lock_);
  if (!sink_) return;
  if (!converter_) {
    CaptionAudioBuffer buffer{inputFormat_, count, {}};
    buffer.bytes.resize(static_cast<std::size_t>(count) * sizeof(float));
    std::memcpy(buffer.bytes.data(), samples, buffer.bytes.size());
    sink_(std::move(buffer));
    return;
  }
  const std::int64_t capacity = outputCapacity(count);
  // swr_convert counts in int, so a larger block is dropped whole.
  if (count > INT32_MAX || capacity > INT32_MAX) return;
  const int bytesPerSample = av_get_bytes_per_sample(outputFormat_.sampleFormat);
  CaptionAudioBuffer buffer{outputFormat_, 0, {}};
  buffer.bytes.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(bytesPerSample));
  std::uint8_t* out[] = {buffer.bytes.data()};
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
  const std::uint8_t* ins[] = {in};
  const int made = swr_convert(converter_.get(), out, static_cast<int>(capacity), ins, static_cast<int>(count));
  // Zero means the resampler kept the input for a later call, and a negative value is an error;
  // neither yields a block.
  if (made <= 0) return;
  buffer.frames = made;
  // Trims the buffer to what was made: 160 frames of 16-bit samples leave 320 bytes.
  buffer.bytes.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(bytesPerSample));
  sink_(std::move(buffer));
}

void CaptionLane::detach() {
  std::lock_guard guard(lock_);
  // An empty sink makes later append calls return before they reach the released converter.
  sink_ = nullptr;
  converter_.reset();
}

}  // namespace welm
