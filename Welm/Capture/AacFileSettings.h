#pragma once
// The encoder settings of every segment file and of the joined recording.
#include <cstdint>

namespace welm {

struct AacFileSettings {
  double sampleRate = 48000;
  int channelCount = 2;
  std::int64_t bitRate = 160000;  // bits per second for all channels together

  friend bool operator==(const AacFileSettings&, const AacFileSettings&) = default;
};

// AAC in an .m4a file at `sampleRate`, two channels, twice the per-channel bit rate.
AacFileSettings aacSegmentSettings(int bitRatePerChannel, double sampleRate);

}  // namespace welm
