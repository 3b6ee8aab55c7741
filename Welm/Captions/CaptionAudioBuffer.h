#pragma once
// One block of caption audio on its way from a lane to a recognizer: packed samples of one
// channel in `format`.
#include <cstdint>
#include <vector>

#include "Capture/PcmFormat.h"

namespace welm {

struct CaptionAudioBuffer {
  PcmFormat format;
  std::int64_t frames = 0;
  std::vector<std::uint8_t> bytes;
};

}  // namespace welm
