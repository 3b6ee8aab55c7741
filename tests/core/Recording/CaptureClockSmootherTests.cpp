#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Recording/CaptureClockSmoother.h"

using kvz::CaptureClockSmoother;
using Decision = CaptureClockSmoother::Decision;

namespace {

// Host times in the tables are milliseconds after an origin far from 0, at 1000 frames per second,
// so a block of 100 frames lasts 100 ms.
constexpr std::uint64_t kOrigin = 5'000'000'000'000ULL;  // 5000 s in nanoseconds
std::uint64_t at(double ms) { return kOrigin + static_cast<std::uint64_t>(static_cast<std::int64_t>(ms * 1e6)); }
double ms(std::uint64_t t) { return (static_cast<double>(t) - static_cast<double>(kOrigin)) / 1e6; }

struct Block {
  double estimateMs;
  std::int64_t frames;
  double nowMs;
  bool lostData;
  double stampMs;
  Decision decision;
};

struct Scenario {
  std::string name;
  double windowSeconds;
  std::vector<Block> blocks;
};

TEST(CaptureClockSmoother, StampsBlocksOfAStream) {
  const Scenario scenarios[] = {
      {"millisecond jitter keeps blocks back to back",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {101, 100, 251, false, 100, Decision::contiguous},
        {199.2, 100, 349, false, 200, Decision::contiguous},
        {301.5, 100, 452, false, 300, Decision::contiguous},
        {399.1, 100, 549, false, 400, Decision::contiguous}}},
      {"a pause in delivery as long as the jump (an idle monitor) re-anchors at the estimate at once",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {900, 100, 1050, false, 900, Decision::deliveryJump},
        {1000.5, 100, 1150, false, 1000, Decision::contiguous}}},
      {"a long pause re-anchors even when the latency around it changed by more than the gap",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {2150, 100, 2350, false, 2150, Decision::deliveryJump}}},
      {"a pause that does not match the jump needs confirmation like any other jump",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {240, 100, 850, false, 200, Decision::glitch},
        {300, 100, 950, false, 300, Decision::contiguous}}},
      {"data lost by the stream re-anchors even when the jump is small",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {110, 100, 260, true, 110, Decision::anchored},
        {210, 100, 360, false, 210, Decision::contiguous}}},
      {"a single estimate far back is a glitch: placed back to back, nothing dropped",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {170, 100, 350, false, 200, Decision::glitch},
        {300.5, 100, 450, false, 300, Decision::contiguous},
        {399, 100, 550, false, 400, Decision::contiguous}}},
      {"a single estimate far ahead without a pause in delivery is a glitch: no silence inserted",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {232, 100, 350, false, 200, Decision::glitch},
        {300, 100, 450, false, 300, Decision::contiguous}}},
      {"a jump back that the delivery shows too (a stretch handed out again) re-anchors at once",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {150, 100, 300, false, 150, Decision::deliveryJump},
        {250.5, 100, 400, false, 250, Decision::contiguous}}},
      {"a jump without a jump in delivery moves the anchor once a whole window shows it, by the smallest",
       0.3,
       {{0, 100, 150, false, 0, Decision::anchored},
        {140, 100, 250, false, 100, Decision::glitch},
        {235, 100, 350, false, 200, Decision::glitch},
        {338, 100, 450, false, 335, Decision::gap},
        {435, 100, 550, false, 435, Decision::contiguous}}},
      {"outliers in opposite directions move nothing",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {140, 100, 250, false, 100, Decision::glitch},
        {160, 100, 350, false, 200, Decision::glitch},
        {300, 100, 450, false, 300, Decision::contiguous}}},
      {"a glitch right after the anchor is ignored",
       1.6,
       {{0, 100, 150, false, 0, Decision::anchored},
        {60, 100, 250, false, 100, Decision::glitch},
        {200, 100, 350, false, 200, Decision::contiguous}}},
      {"a glitched anchor is corrected once a whole window of blocks agrees on where the stream is",
       0.3,
       {{-40, 100, 150, false, -40, Decision::anchored},
        {100, 100, 250, false, 60, Decision::glitch},
        {200.5, 100, 350, false, 160, Decision::glitch},
        {300, 100, 450, false, 300, Decision::gap},
        {400, 100, 550, false, 400, Decision::contiguous}}},
      {"drift is followed by the smallest offset once a whole window is off the same way",
       0.3,
       {{0, 100, 150, false, 0, Decision::anchored},
        {104, 100, 254, false, 100, Decision::contiguous},
        {208, 100, 358, false, 200, Decision::contiguous},
        {307, 100, 457, false, 300, Decision::contiguous},
        {409, 100, 559, false, 407, Decision::drift},
        {507.5, 100, 657, false, 507, Decision::contiguous}}},
      {"a monitor's frames come ahead of time: held back by a steady amount despite delivery jitter",
       1.6,
       {{1000, 100, 980, false, 980, Decision::anchored},
        {1100, 100, 1083, false, 1080, Decision::contiguous},
        {1200.5, 100, 1181, false, 1180, Decision::contiguous},
        {1300, 100, 1278, false, 1278, Decision::heldBack},
        {1400, 100, 1385, false, 1378, Decision::contiguous}}},
      {"a first estimate in the future is held back so the block starts now",
       1.6,
       {{100, 100, 60, false, 60, Decision::anchored}}},
      {"the hold-back shrinks once a whole window had room to spare",
       0.3,
       {{0, 100, 50, false, 0, Decision::anchored},
        {100, 100, 80, false, 80, Decision::heldBack},
        {200, 100, 300, false, 180, Decision::contiguous},
        {300, 100, 400, false, 280, Decision::contiguous},
        {400, 100, 500, false, 400, Decision::released},
        {500, 100, 600, false, 500, Decision::contiguous}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    CaptureClockSmoother smoother({.sampleRate = 1000,
                                   .ticksPerSecond = 1e9,
                                   .driftToleranceSeconds = 0.005,
                                   .gapSeconds = 0.025,
                                   .windowSeconds = s.windowSeconds});
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      const Block& b = s.blocks[i];
      EXPECT_DOUBLE_EQ(ms(smoother.stamp(at(b.estimateMs), b.frames, at(b.nowMs), b.lostData)), b.stampMs);
      EXPECT_EQ(smoother.lastDecision(), b.decision);
    }
  }
}

TEST(CaptureClockSmoother, JitterNeverMovesTheAnchorWhileAPersistentOffsetDoesOnce) {
  // Alternating +-4 ms jitter never moves the anchor; a steady +7 ms offset does, once.
  CaptureClockSmoother jittery({.sampleRate = 1000});
  CaptureClockSmoother offset({.sampleRate = 1000});
  int jitteryMoves = 0;
  int offsetMoves = 0;
  for (int i = 0; i < 200; ++i) {
    const double start = 100.0 * i;
    jittery.stamp(at(start + (i % 2 == 0 ? 4 : -4)), 100, at(start + 200));
    offset.stamp(at(start + (i == 0 ? 0 : 7)), 100, at(start + 200));
    jitteryMoves += jittery.lastDecision() == Decision::contiguous ? 0 : 1;
    offsetMoves += offset.lastDecision() == Decision::drift ? 1 : 0;
  }
  EXPECT_EQ(jitteryMoves, 1);  // the first block anchors
  EXPECT_EQ(offsetMoves, 1);
  // After the move the blocks follow the estimates back to back again.
  EXPECT_DOUBLE_EQ(ms(offset.stamp(at(100.0 * 200 + 7), 100, at(100.0 * 200 + 200))), 100.0 * 200 + 7);
  EXPECT_EQ(offset.lastDecision(), Decision::contiguous);
}

TEST(CaptureClockSmoother, BackToBackTimesDoNotAccumulateRounding) {
  // 48 kHz blocks of 1024 frames: 21333333.33 ns each. Summing rounded durations would drift by a
  // third of a nanosecond per block; stamps are computed from the anchor instead.
  CaptureClockSmoother smoother({.sampleRate = 48000});
  const std::uint64_t start = kOrigin;
  std::uint64_t last = 0;
  for (int i = 0; i < 30000; ++i) {
    const std::uint64_t exact = start + static_cast<std::uint64_t>(std::llround(i * 1024 * 1e9 / 48000));
    last = smoother.stamp(exact, 1024, exact + 100'000'000);
    ASSERT_NE(smoother.lastDecision(), Decision::drift);
  }
  EXPECT_EQ(last, start + static_cast<std::uint64_t>(std::llround(29999.0 * 1024 * 1e9 / 48000)));
}

TEST(CaptureClockSmoother, ResetAnchorsTheNextBlockAndTimesNearZeroClampAtZero) {
  CaptureClockSmoother smoother({.sampleRate = 1000});
  smoother.stamp(at(0), 100, at(150));
  smoother.reset();
  EXPECT_EQ(smoother.stamp(at(5000), 100, at(5200)), at(5000));
  EXPECT_EQ(smoother.lastDecision(), Decision::anchored);

  CaptureClockSmoother early({.sampleRate = 1000});
  EXPECT_EQ(early.stamp(10'000'000, 100, 0), 0u);  // held back by 10 ms from 10 ms: time 0, not below
}

}  // namespace
