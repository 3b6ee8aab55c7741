/*
 * Checks the bookkeeping that decides where a block of captured audio lands on a channel's
 * timeline, without any samples. plan() turns a block's capture frame and count into silence to
 * insert, input frames to skip and frames to keep, then advances the written end and the counters;
 * preview() gives the same answer and leaves the state alone. padSilence() moves the written end
 * by itself, after which audio that belongs in the padded stretch is shifted behind it instead of
 * being cut. The tables compare both the plans and the running totals.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Recording/ChannelTimeline.h"

using kvz::ChannelTimeline;
using kvz::TimelinePlan;

namespace {

// The two rows with int64 limits guard the arithmetic: the distance from 1000 down to the minimum
// does not fit in 64 bits, yet the plan must still skip all 10 frames.
TEST(ChannelTimeline, PlansWhereABlockLands) {
  // Rate 1000 and a 0.5 s gap limit: maxGapFrames 500; the channel has placed frames up to 1000.
  struct Case {
    const char* name;
    std::int64_t at, count;
    TimelinePlan plan;
  };
  // Plan values in order: silence in front, input frames skipped, input frames kept, gap clamped.
  // At 1501 the hole is 501 frames, one over the limit, so 500 are inserted and the flag is set.
  // At 990 the first 10 of 50 frames are already placed, which leaves 40.
  const Case cases[] = {
      {"zero count", 1000, 0, {0, 0, 0, false}},
      {"negative count", 1000, -5, {0, 0, 0, false}},
      {"exactly at the next frame", 1000, 64, {0, 0, 64, false}},
      {"after a small hole", 1100, 64, {100, 0, 64, false}},
      {"hole of exactly the limit", 1500, 64, {500, 0, 64, false}},
      {"hole past the limit", 1501, 64, {500, 0, 64, true}},
      {"starts inside what is placed", 990, 50, {0, 10, 40, false}},
      {"ends exactly at the next frame", 950, 50, {0, 50, 0, false}},
      {"entirely old", 100, 50, {0, 50, 0, false}},
      {"one frame of overlap", 999, 1, {0, 1, 0, false}},
      {"far in the past", std::numeric_limits<std::int64_t>::min(), 10, {0, 10, 0, false}},
      {"far in the future", std::numeric_limits<std::int64_t>::max(), 10, {500, 0, 10, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelTimeline timeline(1000, 0.5, 0);
    timeline.plan(0, 1000);
    // preview() has to come before plan(): once plan() has moved the written end, the same block
    // would count as an overlap.
    EXPECT_EQ(timeline.preview(c.at, c.count), c.plan);
    EXPECT_EQ(timeline.writtenFrames(), 1000);  // preview changes nothing

    EXPECT_EQ(timeline.plan(c.at, c.count), c.plan);
    EXPECT_EQ(timeline.writtenFrames(), 1000 + c.plan.outputFrames());
    EXPECT_EQ(timeline.silenceFrames(), c.plan.silenceFrames);
    // Frames before the start frame (0) are counted apart from those dropped after it.
    EXPECT_EQ(timeline.droppedFrames() + timeline.framesBeforeStart(), c.plan.skipInputFrames);
    EXPECT_EQ(timeline.clampedGaps(), c.plan.gapWasClamped ? 1 : 0);
    EXPECT_EQ(c.plan.isEmpty(), c.plan.outputFrames() == 0);
  }
}

// A continuing block goes where the previous block of its stream ended, so jitter in its time has
// no effect: blocks timed at 0, 97, 212 and 299 land at 0, 100, 200 and 300. With no earlier block
// to follow, or when the stream starts again, the time decides.
TEST(ChannelTimeline, AContinuingBlockLandsWhereItsStreamEndedWhateverItsTime) {
  // Rate 1000, gap limit 500. Each row: the frame the block's time gives, its count, whether it
  // continues its stream, an optional drain-padding before it; then the plan and where the
  // stream ends afterwards. Counters are checked at the end of each scenario.
  struct Step {
    std::int64_t at, count;
    bool continues;
    std::int64_t padTo;  // padSilence before the block; 0 for none
    TimelinePlan plan;
  };
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // Skipped frames go to beforeStart or dropped, depending on which side of frame 0 they belong.
    // A stream that begins at -300 reaches -100 after two blocks, so its third block of 150 skips
    // 100 and keeps 50: 300 before the start, none dropped.
    std::int64_t written, silence, dropped, beforeStart;
    std::int64_t shifted = 0;
  };
  // The fifth plan value is the shift, the distance between where audio belongs and where it
  // lands. In the row with the repeat, the block at 50 meets 100 stored frames and padding up to
  // 200: 50 frames are skipped as repeats, and the other 50 belong at 100 but land at 200, a shift
  // of 100.
  const Scenario scenarios[] = {
      {"estimates that jitter neither cut nor pad a continuous stream",
       {{0, 100, false, 0, {0, 0, 100, false}},
        {97, 100, true, 0, {0, 0, 100, false}},
        {212, 100, true, 0, {0, 0, 100, false}},
        {299, 100, true, 0, {0, 0, 100, false}}},
       400, 0, 0, 0},
      {"the first block of a stream is placed by its time",
       {{30, 100, true, 0, {30, 0, 100, false}}, {131, 100, true, 0, {0, 0, 100, false}}},
       230, 30, 0, 0},
      {"a block that starts the stream again lands at its time: a real gap becomes silence",
       {{0, 100, false, 0, {0, 0, 100, false}}, {350, 100, false, 0, {250, 0, 100, false}},
        {450, 100, true, 0, {0, 0, 100, false}}},
       550, 250, 0, 0},
      {"a restart that overlaps what is placed loses only the overlap",
       {{0, 100, false, 0, {0, 0, 100, false}}, {80, 100, false, 0, {0, 20, 80, false}}},
       180, 0, 20, 0},
      {"frames captured before the start are counted apart, not as dropped",
       {{-40, 100, false, 0, {0, 40, 60, false}}, {60, 100, true, 0, {0, 0, 100, false}}},
       160, 0, 0, 40},
      {"a stream entirely before the start is counted apart as it continues",
       {{-300, 100, false, 0, {0, 100, 0, false}}, {0, 100, true, 0, {0, 100, 0, false}},
        {0, 150, true, 0, {0, 100, 50, false}}},
       50, 0, 0, 300},
      {"a late stream lands after what the drain padded over and goes on from there",
       {{0, 100, false, 0, {0, 0, 100, false}}, {0, 100, true, 150, {0, 0, 100, false, 50}},
        {0, 100, true, 0, {0, 0, 100, false}}},
       350, 50, 0, 0, 50},
      {"a first block that comes after the drain padded its place is kept whole",
       {{300, 100, false, 500, {0, 0, 100, false, 200}}, {400, 100, true, 0, {0, 0, 100, false}}},
       700, 500, 0, 0, 200},
      {"a restart that repeats stored audio and reaches into padding drops only the repeat",
       {{0, 100, false, 0, {0, 0, 100, false}}, {50, 100, false, 200, {0, 50, 50, false, 100}}},
       250, 100, 50, 0, 100},
      {"a block before the start that reaches into padding keeps its part after the start",
       {{-40, 100, false, 30, {0, 40, 60, false, 30}}},
       90, 30, 0, 40, 30},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    ChannelTimeline timeline(1000, 0.5, 0);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      const Step& step = s.steps[i];
      // The padding must be in place first, since it moves the written end that both calls below
      // measure against.
      if (step.padTo > 0) timeline.padSilence(step.padTo);
      EXPECT_EQ(timeline.preview(step.at, step.count, step.continues), step.plan);
      EXPECT_EQ(timeline.plan(step.at, step.count, step.continues), step.plan);
    }
    EXPECT_EQ(timeline.writtenFrames(), s.written);
    EXPECT_EQ(timeline.silenceFrames(), s.silence);
    EXPECT_EQ(timeline.droppedFrames(), s.dropped);
    EXPECT_EQ(timeline.framesBeforeStart(), s.beforeStart);
    EXPECT_EQ(timeline.shiftedFrames(), s.shifted);
  }
}

TEST(ChannelTimeline, LearnsHowFarBehindTheHandOutItsBlocksLand) {
  ChannelTimeline timeline(1000, 0.5, 0);
  EXPECT_EQ(timeline.deliveryLagFrames(), 0);
  // The fourth argument is the frame at which the block is handed out. The lag is that frame minus
  // the one where the block belongs, here 180 - 0, and only a larger lag replaces it; the next
  // block gives 230 - 100 = 130.
  timeline.plan(0, 100, false, 180);
  EXPECT_EQ(timeline.deliveryLagFrames(), 180);
  timeline.plan(0, 100, true, 230);  // lands at 100: less behind than the first
  EXPECT_EQ(timeline.deliveryLagFrames(), 180);
  // Padding to 600 passes the stream's end at 200 by 400 frames, which is the shift expected
  // below. The lag is still measured from 200, not from the landing place at 600.
  timeline.padSilence(600);
  // Lands at 200 (its stream's end), handed out at 900: the drain had to wait 700 frames.
  EXPECT_EQ(timeline.plan(0, 100, true, 900).shiftFrames, 400);
  EXPECT_EQ(timeline.deliveryLagFrames(), 700);
  // Captured wholly before the start: nothing for the drain to wait for.
  ChannelTimeline early(1000, 0.5, 0);
  early.plan(-500, 100, false, 50);
  EXPECT_EQ(early.deliveryLagFrames(), 0);
}

TEST(ChannelTimeline, ALongHoleIsFilledOverSeveralBlocks) {
  ChannelTimeline timeline(1000, 0.1, 0);  // 100 frames at most per block
  EXPECT_EQ(timeline.plan(250, 10), (TimelinePlan{100, 0, 10, true}));
  // The channel is now 150 frames behind the clock; the next block finds that hole again.
  EXPECT_EQ(timeline.plan(260, 10), (TimelinePlan{100, 0, 10, true}));
  // The written end is now 220, so a block at 270 is only 50 frames ahead and the hole closes
  // without a clamp. In all 250 frames of silence and 30 of audio make 280.
  EXPECT_EQ(timeline.plan(270, 10), (TimelinePlan{50, 0, 10, false}));
  EXPECT_EQ(timeline.writtenFrames(), 280);
  EXPECT_EQ(timeline.silenceFrames(), 250);
  EXPECT_EQ(timeline.clampedGaps(), 2);
}

TEST(ChannelTimeline, GapLimitFromSecondsAndRate) {
  struct Case {
    double rate, seconds;
    std::int64_t expected;
  };
  // The limit is rate times seconds, rounded to a whole frame. Negative products and NaN become 0
  // and infinity becomes the largest int64; converting NaN or infinity straight to an integer
  // would be undefined behaviour.
  const Case cases[] = {
      {48000, 2, 96000},  {1000, 0.0015, 2},  // 1.5 rounds away from zero
      {1000, 0.0005, 1},  {1000, 0.0004, 0},  {48000, -1, 0},
      {-48000, 1, 0},     {48000, std::nan(""), 0},
      {48000, std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate);
    EXPECT_EQ(ChannelTimeline(c.rate, c.seconds, 0).maxGapFrames(), c.expected);
  }
}

TEST(ChannelTimeline, PadsSilenceOnlyForward) {
  // The start frame 40 counts as written but not as silence, so padding to 250 adds 210, which at
  // rate 100 is 2.5 s written and 2.1 s silent. The gap limit of 0 does not hold padding back.
  ChannelTimeline timeline(100, 0, 40);
  EXPECT_EQ(timeline.writtenFrames(), 40);
  EXPECT_EQ(timeline.padSilence(40), 0);
  EXPECT_EQ(timeline.padSilence(10), 0);
  EXPECT_EQ(timeline.writtenFrames(), 40);
  EXPECT_EQ(timeline.padSilence(250), 210);
  EXPECT_EQ(timeline.writtenFrames(), 250);
  EXPECT_EQ(timeline.silenceFrames(), 210);
  EXPECT_DOUBLE_EQ(timeline.writtenSeconds(), 2.5);
  EXPECT_DOUBLE_EQ(timeline.silenceSeconds(), 2.1);
}

TEST(ChannelTimeline, SecondsAreZeroWithoutAPositiveRate) {
  for (double rate : {0.0, -10.0, std::nan("")}) {
    ChannelTimeline timeline(rate, 1, 0);
    // Frames are placed first, so the zeros below come from the rate and not from an empty
    // timeline.
    timeline.padSilence(500);
    EXPECT_EQ(timeline.writtenSeconds(), 0.0);
    EXPECT_EQ(timeline.silenceSeconds(), 0.0);
  }
}

}  // namespace
