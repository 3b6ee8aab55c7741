#pragma once
// How far behind now the periodic drain of a recording's channels stays: at least the configured
// safety lag, and as far as the slowest channel has shown its blocks can land behind the moment
// they are handed out, plus a margin, so that a channel still delivering is never padded over.
// Bounded, which bounds what the channels hold between drains.
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace kvz {

struct DrainLag {
  std::int64_t safetyFrames = 0;
  std::int64_t marginFrames = 0;
  std::int64_t maxFrames = 0;

  // The lag for channels whose blocks landed at most these many frames behind their hand-out.
  std::int64_t frames(std::initializer_list<std::int64_t> channelLags) const;

  // Where the drain may pad to at frame `now`: `lagFrames` behind it, but not past the end of a
  // channel whose audio reaches within the longest lag (a starved reader or a stalled server hands
  // it over late; padding first would push it later as a hole), and never further behind than that.
  std::int64_t target(std::int64_t now, std::int64_t lagFrames,
                      std::initializer_list<std::optional<std::int64_t>> streamEnds) const;
};

}  // namespace kvz
