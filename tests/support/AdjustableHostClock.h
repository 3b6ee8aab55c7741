#pragma once
// A host clock for tests: the real monotonic clock plus an offset the test can move forward at any
// moment, to make time jump under a running source (a late tick, a stall).
#include <atomic>
#include <cstdint>

#include "Capture/MonotonicHostClock.h"

namespace welm::test {

class AdjustableHostClock final : public HostClock {
 public:
  std::uint64_t now() const override { return real_.now() + offset_.load(); }
  double ticksPerSecond() const override { return real_.ticksPerSecond(); }
  void jump(double seconds) { offset_ += static_cast<std::uint64_t>(seconds * real_.ticksPerSecond()); }

 private:
  MonotonicHostClock real_;
  std::atomic<std::uint64_t> offset_{0};
};

}  // namespace welm::test
