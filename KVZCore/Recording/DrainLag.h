#pragma once
// How far behind now the periodic drain of a recording's channels stays: at least the configured
// safety lag, and as far as the slowest channel has shown its blocks can land behind the moment
// they are handed out, plus a margin, so that a channel still delivering is never padded over.
// Bounded, which bounds what the channels hold between drains.
#include <cstdint>
#include <initializer_list>

namespace kvz {

struct DrainLag {
  std::int64_t safetyFrames = 0;
  std::int64_t marginFrames = 0;
  std::int64_t maxFrames = 0;

  // The lag for channels whose blocks landed at most these many frames behind their hand-out.
  std::int64_t frames(std::initializer_list<std::int64_t> channelLags) const;
};

}  // namespace kvz
