/*
 * Doubles a per-channel bit rate for two channels, widened first so the product cannot overflow
 * int.
 */
#include "Capture/AacFileSettings.h"

namespace welm {

AacFileSettings aacSegmentSettings(int bitRatePerChannel, double sampleRate) {
  return {sampleRate, 2, 2 * static_cast<std::int64_t>(bitRatePerChannel)};
}

}  // namespace welm
