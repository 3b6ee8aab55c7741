/*
 * Checks how steps reported by one stream reach the others: othersSince() leaves out the caller's
 * own steps and moves the position passed to it, so each reader keeps its own position and gets a
 * step once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Capture/ServerSteps.h"

namespace welm {
namespace {

using Steps = std::vector<std::uint64_t>;

TEST(ServerSteps, AStreamLearnsTheOtherStreamsStepsOnceAndNeverItsOwn) {
  ServerSteps steps;
  std::size_t micSeen = 0, monitorSeen = 0;
  steps.report("microphone", 100);
  steps.report("output monitor", 110);
  // The far side and the echo reference read one stream: the second report is the same step.
  steps.report("output monitor", 111);
  EXPECT_EQ(steps.othersSince("microphone", micSeen), (Steps{110, 111}));
  EXPECT_EQ(steps.othersSince("output monitor", monitorSeen), (Steps{100}));
  EXPECT_EQ(steps.othersSince("microphone", micSeen), Steps{});
  steps.report("microphone", 500);
  EXPECT_EQ(steps.othersSince("output monitor", monitorSeen), (Steps{500}));
}

TEST(ServerSteps, AStreamThatFellBehindGetsTheLatestSteps) {
  ServerSteps steps;
  std::size_t seen = 0;
  for (std::uint64_t at = 1; at <= 40; ++at) steps.report("output monitor", at);
  // How many steps are kept is left open here; fixed is only that the newest, 40, comes last and
  // that nothing is left to fetch afterwards.
  const Steps latest = steps.othersSince("microphone", seen);
  ASSERT_FALSE(latest.empty());
  EXPECT_LE(latest.size(), 40u);
  EXPECT_EQ(latest.back(), 40u);
  EXPECT_EQ(steps.othersSince("microphone", seen), Steps{});
}

}  // namespace
}  // namespace welm
