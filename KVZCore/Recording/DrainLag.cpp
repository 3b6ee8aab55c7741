/*
 * Turns each channel's observed lateness into one lag for all, then into a pad target that waits
 * for recent stream ends but ignores those older than the longest lag, so a silent channel cannot
 * stall the drain.
 */
#include "KVZCore/Recording/DrainLag.h"

#include <algorithm>

namespace kvz {

std::int64_t DrainLag::frames(std::initializer_list<std::int64_t> channelLags) const {
  std::int64_t lag = safetyFrames;
  for (const std::int64_t channel : channelLags) {
    // Comparing against maxFrames - marginFrames first avoids overflow in the sum: with margin 10
    // and maximum 100, a lag of 50 gives 60, one of 95 gives 100.
    if (channel > 0) lag = std::max(lag, channel > maxFrames - marginFrames ? maxFrames : channel + marginFrames);
  }
  return std::clamp(lag, std::int64_t{0}, std::max(maxFrames, safetyFrames));
}

std::int64_t DrainLag::target(std::int64_t now, std::int64_t lagFrames,
                              std::initializer_list<std::optional<std::int64_t>> streamEnds) const {
  const std::int64_t oldest = now - std::max(maxFrames, lagFrames);
  std::int64_t target = now - lagFrames;
  for (const auto& end : streamEnds) {
    if (end && *end >= oldest) target = std::min(target, *end);
  }
  return std::max(target, oldest);
}

}  // namespace kvz
