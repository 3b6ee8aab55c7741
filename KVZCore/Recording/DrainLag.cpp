#include "KVZCore/Recording/DrainLag.h"

#include <algorithm>

namespace kvz {

std::int64_t DrainLag::frames(std::initializer_list<std::int64_t> channelLags) const {
  std::int64_t lag = safetyFrames;
  for (const std::int64_t channel : channelLags) {
    if (channel > 0) lag = std::max(lag, channel > maxFrames - marginFrames ? maxFrames : channel + marginFrames);
  }
  return std::clamp(lag, std::int64_t{0}, std::max(maxFrames, safetyFrames));
}

}  // namespace kvz
