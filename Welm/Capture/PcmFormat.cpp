/*
 * Answers layout questions by asking libavutil about the sample format, so no table of formats is
 * kept here.
 */
#include "Capture/PcmFormat.h"

#include <cstdio>

namespace welm {

// Comparing the packed form makes FLT and FLTP both count.
bool PcmFormat::isFloat32() const { return av_get_packed_sample_fmt(sampleFormat) == AV_SAMPLE_FMT_FLT; }

bool PcmFormat::isInterleaved() const { return channelCount > 1 && av_sample_fmt_is_planar(sampleFormat) == 0; }

int PcmFormat::planeCount() const { return av_sample_fmt_is_planar(sampleFormat) != 0 ? channelCount : 1; }

std::string PcmFormat::description() const {
  // Null for a format libavutil does not know.
  const char* name = av_get_sample_fmt_name(sampleFormat);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", sampleRate);
  return std::to_string(channelCount) + " ch, " + rate + " Hz, " + (name != nullptr ? name : "unknown") +
         (isInterleaved() ? ", interleaved" : ", non-interleaved");
}

}  // namespace welm
