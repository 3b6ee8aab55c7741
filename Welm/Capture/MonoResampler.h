#pragma once
// Turns blocks of any PCM layout into mono 32-bit float at the session rate: channels are folded
// to mono at the source rate (MonoFold), then one persistent libswresample context converts the
// rate, so consecutive blocks are resampled as one continuous stream.
//
// Used from one thread at a time (the far-side stream's thread or the microphone's); no lock.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Capture/FfmpegHandles.h"
#include "Capture/PcmFormat.h"

namespace welm {

class MonoResampler final {
 public:
  // Throws kvz::CaptureError::formatUnavailable ("converter <in> -> <out>") when the input
  // format cannot be converted to mono float at `sampleRate`. With `adjustableRate` the converter
  // resamples even between equal rates, so setRateCorrection can stretch the stream at any time
  // without a break in it.
  MonoResampler(const PcmFormat& inputFormat, double sampleRate, bool adjustableRate = false);

  // Converts one block in the input format: `planes` holds one pointer per plane of the format,
  // `frames` frames each. Returns the mono samples at the target rate, or nothing when there is
  // nothing to hand on yet (the converter keeps a few frames back for the next block) or when the
  // block cannot be folded (it is dropped). Throws kvz::CaptureError::formatUnavailable for a
  // failing conversion ("converter ...") or an oversized block ("output buffer ...").
  std::optional<std::vector<float>> convert(std::span<const void* const> planes, std::int64_t frames);

  // From the next block on, makes (1 + correction) times as many frames as the rates alone would
  // (libswresample's soft compensation), to keep a device clock in step with the host clock.
  // Returns false when the resampler was not made adjustable or the converter refuses.
  bool setRateCorrection(double correction);
  double rateCorrection() const { return correction_; }

  const PcmFormat& inputFormat() const { return inputFormat_; }
  const PcmFormat& outputFormat() const { return outputFormat_; }
  const PcmFormat& monoAtSourceRate() const { return monoAtSourceRate_; }
  double ratio() const { return ratio_; }
  int sourceChannels() const { return inputFormat_.channelCount; }

 private:
  std::optional<std::vector<float>> foldToMono(std::span<const void* const> planes, int frames);

  PcmFormat inputFormat_;
  PcmFormat outputFormat_;
  PcmFormat monoAtSourceRate_;
  double ratio_ = 1;
  bool adjustable_ = false;
  double correction_ = 0;
  ffmpeg::Resampler converter_;  // mono at the source rate -> mono at the target rate; stateful
  ffmpeg::Resampler toPlanarFloat_;  // same rate and channels; only for non-float or interleaved input
};

}  // namespace welm
