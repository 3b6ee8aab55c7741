#pragma once
// The layout of a block of PCM audio as a source delivers it: rate, channels and sample format.
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace welm {

struct PcmFormat {
  double sampleRate = 48000;
  int channelCount = 1;
  // FFmpeg's sample format; a packed format with several channels is interleaved, a planar one
  // has one plane per channel.
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;

  // 32-bit float, not interleaved, one channel.
  static PcmFormat monoFloat(double sampleRate) { return {sampleRate, 1, AV_SAMPLE_FMT_FLTP}; }

  bool isFloat32() const;
  // Several channels in one plane. One channel counts as not interleaved in either layout.
  bool isInterleaved() const;
  // Planes a buffer in this format has: one per channel when planar, else one.
  int planeCount() const;
  // For logs and error details, for example "2 ch, 44100 Hz, s16, interleaved".
  std::string description() const;

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

}  // namespace welm
