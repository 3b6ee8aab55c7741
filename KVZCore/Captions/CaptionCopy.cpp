#include "KVZCore/Captions/CaptionCopy.h"

#include <algorithm>
#include <cmath>

namespace kvz::CaptionCopy {

std::string speakerPrefix(CaptionSpeaker speaker) { return std::string(label(speaker)) + ":"; }

std::string downloading(double fraction) {
  // std::round rounds halves away from zero; NaN fails the comparison and reads 0.
  const int percent = fraction >= 0 ? static_cast<int>(std::round(std::min(fraction, 1.0) * 100)) : 0;
  return "모델 받는 중 " + std::to_string(percent) + "%";
}

std::string olderParagraphs(std::int64_t count) { return "앞의 " + std::to_string(count) + "개 문단은 회의록에서 봐요"; }

}  // namespace kvz::CaptionCopy
