#pragma once
// The host clock of Linux: CLOCK_MONOTONIC in nanoseconds. Like the host clock it stands still
// while the system is suspended, so a sleep leaves no hole in the frame clock.
#include "Capture/HostClock.h"

namespace welm {

class MonotonicHostClock final : public HostClock {
 public:
  std::uint64_t now() const override;
  double ticksPerSecond() const override { return 1e9; }
};

}  // namespace welm
