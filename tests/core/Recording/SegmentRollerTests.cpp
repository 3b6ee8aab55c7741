/*
 * Checks how a run of incoming frames is cut into chunks for numbered segments of fixed length.
 * The roller keeps its state between calls: the current index, the frames in that segment and the
 * total, so each split continues where the last one ended. A full segment stays current until
 * another frame arrives, which is why the tests look at the state between calls.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Recording/SegmentRoller.h"

using kvz::SegmentChunk;
using kvz::SegmentRoller;
using Chunks = std::vector<SegmentChunk>;

namespace {

TEST(SegmentRoller, SplitsAcrossSegmentsAndClosesLazily) {
  auto roller = SegmentRoller::withFramesPerSegment(100);
  // A chunk holds the segment index, the offset into this call's input, the frame count and
  // whether it opens a segment. The first chunk has false because segment 0 is current from the
  // start.
  EXPECT_EQ(roller.split(250), (Chunks{{0, 0, 100, false}, {1, 100, 100, true}, {2, 200, 50, true}}));
  EXPECT_EQ(roller.currentIndex(), 2);
  EXPECT_EQ(roller.framesInCurrentSegment(), 50);
  EXPECT_EQ(roller.totalFrames(), 250);

  // Filling segment 2 exactly stays on it; the next frame opens segment 3.
  EXPECT_EQ(roller.split(50), (Chunks{{2, 0, 50, false}}));
  EXPECT_EQ(roller.framesInCurrentSegment(), 100);
  EXPECT_EQ(roller.split(1), (Chunks{{3, 0, 1, true}}));
  EXPECT_EQ(roller.totalFrames(), 301);
}

TEST(SegmentRoller, ExactFillThenOneFrame) {
  auto roller = SegmentRoller::withFramesPerSegment(100);
  EXPECT_EQ(roller.split(100), (Chunks{{0, 0, 100, false}}));
  EXPECT_EQ(roller.framesInCurrentSegment(), 100);
  EXPECT_EQ(roller.currentIndex(), 0);
  EXPECT_EQ(roller.split(1), (Chunks{{1, 0, 1, true}}));
}

TEST(SegmentRoller, EmptyAndNegativeSplitsChangeNothing) {
  auto roller = SegmentRoller::withFramesPerSegment(100);
  roller.split(30);
  for (std::int64_t n : {0, -1, -1000}) {
    EXPECT_TRUE(roller.split(n).empty());
    EXPECT_EQ(roller.currentIndex(), 0);
    EXPECT_EQ(roller.framesInCurrentSegment(), 30);
    EXPECT_EQ(roller.totalFrames(), 30);
  }
}

TEST(SegmentRoller, ZeroLengthIsOneEndlessSegment) {
  // A length of 0 turns rolling off, so the start index 4 stays for good.
  auto roller = SegmentRoller::withFramesPerSegment(0, 4);
  EXPECT_EQ(roller.split(1'000'000), (Chunks{{4, 0, 1'000'000, false}}));
  EXPECT_EQ(roller.split(5), (Chunks{{4, 0, 5, false}}));
  EXPECT_EQ(roller.framesInCurrentSegment(), 1'000'005);
  EXPECT_EQ(roller.totalFrames(), 1'000'005);
}

TEST(SegmentRoller, StartIndexContinuesNumbering) {
  auto roller = SegmentRoller::withFramesPerSegment(10, 7);
  EXPECT_EQ(roller.split(15), (Chunks{{7, 0, 10, false}, {8, 10, 5, true}}));
  // A negative start index is raised to 0.
  EXPECT_EQ(SegmentRoller::withFramesPerSegment(10, -3).currentIndex(), 0);
}

TEST(SegmentRoller, FramesPerSegmentFromLengthAndRate) {
  struct Case {
    double seconds, rate;
    std::int64_t expected;
  };
  // Length times rate is rounded to whole frames. A product that is negative, not finite or too
  // large for the frame count gives 0, which means one endless segment.
  const Case cases[] = {
      {60, 48000, 2'880'000},
      {0.5, 3, 2},     // 1.5 rounds away from zero
      {0.49, 2, 1},    // 0.98
      {0.2, 2, 0},     // 0.4 is below one frame
      {-60, 48000, 0},
      {60, -48000, 0},
      {std::nan(""), 48000, 0},
      {60, std::numeric_limits<double>::infinity(), 0},
      {1e300, 1e300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate);
    const auto roller = SegmentRoller::forDuration(c.seconds, c.rate);
    EXPECT_EQ(roller.framesPerSegment(), c.expected);
    EXPECT_EQ(roller.currentIndex(), 0);
    EXPECT_EQ(SegmentRoller::withFramesPerSegment(-5).framesPerSegment(), 0);
  }
}

TEST(SegmentRoller, ChunksCoverEveryFrameInOrder) {
  auto roller = SegmentRoller::withFramesPerSegment(7);
  std::int64_t written = 0;
  // The sizes hit the boundaries on purpose: 3 + 4 fills segment 0 exactly, and the 20 after the
  // next frame is cut into 6, 7 and 7.
  for (std::int64_t n : {3, 4, 1, 20, 7, 0, 13}) {
    std::int64_t offset = 0;
    for (const auto& chunk : roller.split(n)) {
      EXPECT_EQ(chunk.inputOffset, offset);
      EXPECT_EQ(chunk.segmentIndex, written / 7);
      // A multiple of 7 means the previous segment is full, so this chunk opens the next one; at 0
      // nothing has been filled yet.
      EXPECT_EQ(chunk.startsNewSegment, written > 0 && written % 7 == 0);
      offset += chunk.frames;
      written += chunk.frames;
    }
    EXPECT_EQ(offset, n);
  }
  EXPECT_EQ(roller.totalFrames(), written);
}

}  // namespace
