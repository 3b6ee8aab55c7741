/*
 * Reads the monotonic clock as one nanosecond count: 2 s and 5 ns give 2,000,000,005.
 */
#include "Capture/MonotonicHostClock.h"

#include <time.h>

namespace welm {

std::uint64_t MonotonicHostClock::now() const {
  timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace welm
