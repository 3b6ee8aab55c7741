#include <algorithm>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "KVZCore/Recording/ChannelBuffer.h"

using kvz::ChannelBuffer;

namespace {

// The sample captured at frame p; never 0, so stored audio and inserted silence stay apart.
float valueAt(std::int64_t p) { return static_cast<float>(1 + ((p % 1000) + 1000) % 1000); }

std::vector<float> block(std::int64_t at, std::int64_t count) {
  std::vector<float> out;
  for (std::int64_t i = 0; i < count; ++i) out.push_back(valueAt(at + i));
  return out;
}

void append(ChannelBuffer& buffer, std::int64_t at, std::int64_t count) {
  const auto samples = block(at, count);
  buffer.append(at, samples.data(), count);
}

TEST(ChannelBuffer, StoresGapsAsSilenceAndDropsOverlaps) {
  ChannelBuffer buffer(1000, 0.05, 2);  // 50 frames of gap at most
  append(buffer, 0, 10);
  append(buffer, 15, 5);   // 5 frames of silence in front
  append(buffer, 18, 4);   // 2 frames overlap
  append(buffer, 10, 3);   // entirely old
  append(buffer, 30, 0);   // nothing
  append(buffer, 30, -3);  // nothing
  EXPECT_EQ(buffer.drain(22), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 16, 17, 18, 19, 20, 21, 22}));
  const auto s = buffer.snapshot();
  EXPECT_EQ(s.baseFrame, 22);
  EXPECT_EQ(s.timeline.writtenFrames(), 22);
  EXPECT_EQ(s.timeline.silenceFrames(), 5);
  EXPECT_EQ(s.timeline.droppedFrames(), 5);
  EXPECT_EQ(s.storedFrames, 0);
}

TEST(ChannelBuffer, DrainsExactlyToTheTarget) {
  ChannelBuffer buffer(1000, 1, 2);
  EXPECT_TRUE(buffer.drain(0).empty());
  EXPECT_TRUE(buffer.drain(-5).empty());
  // Nothing appended: the piece is silence, counted as such.
  EXPECT_EQ(buffer.drain(4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(buffer.snapshot().timeline.silenceFrames(), 4);

  append(buffer, 4, 10);
  EXPECT_EQ(buffer.drain(8), (std::vector<float>{5, 6, 7, 8}));
  // At or below what was drained: nothing returned, nothing changed.
  EXPECT_TRUE(buffer.drain(8).empty());
  EXPECT_TRUE(buffer.drain(3).empty());
  auto s = buffer.snapshot();
  EXPECT_EQ(s.baseFrame, 8);
  EXPECT_EQ(s.storedFrames, 6);
  EXPECT_EQ(s.timeline.writtenFrames(), 14);

  // Past what was appended: padding beyond the gap limit, to reach the target.
  EXPECT_EQ(buffer.drain(2020).size(), 2012u);
  s = buffer.snapshot();
  EXPECT_EQ(s.timeline.silenceFrames(), 4 + 2006);
  EXPECT_EQ(s.timeline.writtenFrames(), 2020);

  // A block that arrives after the drain padded its place loses nothing: it lands after the
  // padding.
  append(buffer, 2010, 20);
  EXPECT_EQ(buffer.snapshot().timeline.droppedFrames(), 0);
  EXPECT_EQ(buffer.snapshot().timeline.shiftedFrames(), 10);
  EXPECT_EQ(buffer.drain(2030), block(2010, 10));
}

TEST(ChannelBuffer, TwoChannelsDrainToEqualPieces) {
  ChannelBuffer mic(48000, 2, 30), far(48000, 2, 30);
  append(mic, 0, 4000);
  append(far, 1200, 500);  // late start, then nothing
  const auto a = mic.drain(3840), b = far.drain(3840);
  EXPECT_EQ(a.size(), 3840u);
  EXPECT_EQ(b.size(), 3840u);
  EXPECT_EQ(a, block(0, 3840));
  EXPECT_EQ(b[1200], valueAt(1200));
  EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), 3840 - 500);
}

struct RandomRun {
  double maxGapSeconds;
  // No gap is ever clamped and no drain passes what was placed (so no block lands late), so
  // every sample sits at its capture frame.
  bool positionsExact;
};

TEST(ChannelBuffer, RandomAppendsAndDrainsKeepTheInvariants) {
  const RandomRun runs[] = {{1000, true}, {0.02, false}};  // rate 1000: 20 frames of gap at most
  for (const auto& run : runs) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "gap " << run.maxGapSeconds << " seed " << seed);
    std::mt19937 random(seed);
    auto between = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(random); };

    ChannelBuffer buffer(1000, run.maxGapSeconds, 0.1);
    std::int64_t appended = 0, zerosOut = 0, lastBase = 0, lastWritten = 0;
    for (int op = 0; op < 5000; ++op) {
      const auto before = buffer.snapshot();
      if (between(0, 2) > 0) {
        const std::int64_t at = before.timeline.writtenFrames() + between(-60, 60);
        const std::int64_t count = between(-2, 80);
        append(buffer, at, count);
        appended += std::max<std::int64_t>(count, 0);
      } else {
        std::int64_t target = before.baseFrame + between(-20, 150);
        if (run.positionsExact) target = std::min(target, before.timeline.writtenFrames());
        const auto piece = buffer.drain(target);
        ASSERT_EQ(static_cast<std::int64_t>(piece.size()), std::max<std::int64_t>(target - before.baseFrame, 0));
        for (std::size_t i = 0; i < piece.size(); ++i) {
          if (piece[i] == 0.0f) {
            ++zerosOut;
          } else if (run.positionsExact) {
            ASSERT_EQ(piece[i], valueAt(before.baseFrame + static_cast<std::int64_t>(i))) << "op " << op;
          }
        }
      }
      const auto s = buffer.snapshot();
      ASSERT_EQ(s.storedFrames, s.timeline.writtenFrames() - s.baseFrame) << "op " << op;
      ASSERT_GE(s.baseFrame, lastBase);
      ASSERT_GE(s.timeline.writtenFrames(), lastWritten);
      // Every frame placed is inserted silence or an appended frame that was not dropped (nor left
      // out as captured before the start).
      ASSERT_EQ(s.timeline.writtenFrames(), s.timeline.silenceFrames() + appended - s.timeline.droppedFrames() -
                                                s.timeline.framesBeforeStart());
      lastBase = s.baseFrame;
      lastWritten = s.timeline.writtenFrames();
    }
    const auto end = buffer.snapshot();
    for (float v : buffer.drain(end.timeline.writtenFrames())) zerosOut += v == 0.0f;
    EXPECT_EQ(zerosOut, end.timeline.silenceFrames());
    if (!run.positionsExact) {
      EXPECT_GT(end.timeline.clampedGaps(), 0);
    }
  }
}

TEST(ChannelBuffer, ConcurrentAppendAndDrainLoseNothing) {
  ChannelBuffer buffer(48000, 2, 2);
  constexpr std::int64_t kBlock = 480, kBlocks = 2000;
  std::thread source([&] {
    for (std::int64_t b = 0; b < kBlocks; ++b) append(buffer, b * kBlock, kBlock);
  });
  std::vector<float> out;
  while (static_cast<std::int64_t>(out.size()) < kBlock * kBlocks) {
    const auto s = buffer.snapshot();
    const auto piece = buffer.drain(s.timeline.writtenFrames());  // never past what is stored: no padding
    out.insert(out.end(), piece.begin(), piece.end());
  }
  source.join();
  EXPECT_EQ(out, block(0, kBlock * kBlocks));
  EXPECT_EQ(buffer.snapshot().timeline.silenceFrames(), 0);
}

}  // namespace
