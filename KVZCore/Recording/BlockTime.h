#pragma once
// When a captured block was taken, as its source hands it on: the host-clock time of its first
// frame, and whether it follows the source's previous block without a frame missing or repeated.
// A continuous block is placed right where the previous one ended, whatever its time says: the
// time of a block is an estimate on most platforms, and placing a gapless stream by estimates
// would cut or pad it (a click) wherever they jitter.
#include <cstdint>

namespace kvz {

struct BlockTime {
  std::uint64_t hostTime = 0;
  bool continuous = false;

  friend bool operator==(const BlockTime&, const BlockTime&) = default;
};

}  // namespace kvz
