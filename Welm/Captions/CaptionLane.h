#pragma once
// One speaker's path from the capture callbacks to its recognizer: copies each block of 32-bit
// float mono samples, converts it to the recognizer's format with one libswresample context that
// lives as long as the lane (never flushed, so the rate conversion runs on across blocks), and
// hands it to the sink. Blocks are converted one at a time under the lane's lock, on the calling
// audio thread; nothing is logged there.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Capture/FfmpegHandles.h"
#include "Capture/PcmFormat.h"
#include "Captions/CaptionAudioBuffer.h"

namespace welm {

class CaptionLane final {
 public:
  using Sink = std::function<void(CaptionAudioBuffer)>;

  // No lane when the input rate is unusable or no converter can be made.
  static std::shared_ptr<CaptionLane> make(const PcmFormat& outputFormat, double inputSampleRate, Sink sink);

  void append(const float* samples, std::int64_t count);
  // Clears the sink and the converter; later appends do nothing. A block being converted
  // finishes first.
  void detach();

  // Output room for one block of `count` input frames.
  std::int64_t outputCapacity(std::int64_t count) const;
  bool hasConverter() const { return converter_ != nullptr; }

 private:
  CaptionLane(const PcmFormat& input, const PcmFormat& output, ffmpeg::Resampler converter, Sink sink);

  std::mutex lock_;
  PcmFormat inputFormat_;
  PcmFormat outputFormat_;
  ffmpeg::Resampler converter_;
  Sink sink_;
};

}  // namespace welm
