#include <gtest/gtest.h>

#include "Capture/HostClock.h"
#include "Capture/MonotonicHostClock.h"

namespace {

TEST(HostClock, FrameIndexPlacesHostTimesOnTheSessionClock) {
  struct Case {
    std::uint64_t host, start;
    double ticksPerSecond, rate;
    std::int64_t expected;
  };
  const Case cases[] = {
      {1'000'000'000, 0, 1e9, 48000, 48000},     // one second
      {2'500, 1'000, 1e9, 48000, 0},             // 1.5 us is 0.072 frames
      {1'000 + 10'417, 1'000, 1e9, 48000, 1},    // 0.500016 frames rounds up
      {1'000 + 32, 1'000, 1024, 16, 1},            // exactly half a frame: away from zero
      {500, 1'000, 1e9, 48000, 0},               // before the start
      {1'000, 1'000, 1e9, 48000, 0},             // at the start
      {5'000, 1'000, 0, 48000, 0},               // no frequency
      {3 * 24'000'000, 0, 24e6, 44100, 132300},  // another tick rate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(welm::frameIndex(c.host, c.start, c.ticksPerSecond, c.rate), c.expected)
        << c.host << " from " << c.start << " at " << c.ticksPerSecond;
  }
}

TEST(HostClock, MonotonicClockCountsNanosecondsAndNeverGoesBack) {
  const welm::MonotonicHostClock clock;
  EXPECT_EQ(clock.ticksPerSecond(), 1e9);
  std::uint64_t previous = clock.now();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = clock.now();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
