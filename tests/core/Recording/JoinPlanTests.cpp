/*
 * Checks how a recording made of several segments is cut into pieces for joining, and how a range
 * of the joined stream maps back to its segments. The segment lengths are laid end to end as one
 * run of frames. piece() gives the range to keep and the wider range with lead and tail around it;
 * spans() gives segment index, offset and count.
 */
#include <gtest/gtest.h>

#include "KVZCore/Recording/JoinPlan.h"

using kvz::JoinPiece;
using kvz::JoinPlan;
using kvz::SegmentSpan;
using Spans = std::vector<SegmentSpan>;

namespace {

TEST(JoinPlan, PiecesLieOnTheEncoderGridWithLeadAndTailAroundThem) {
  // 2500 + 0 + 1700 frames; pieces of 1000 frames become 1024 (the grid), lead and tail 2048.
  const JoinPlan plan({2500, 0, 1700}, 1000, 1024, 2048);
  EXPECT_EQ(plan.totalFrames(), 4200);
  ASSERT_EQ(plan.pieceCount(), 5u);
  EXPECT_EQ(plan.piece(0), (JoinPiece{0, 1024, 0, 3072}));     // the session start: no lead
  EXPECT_EQ(plan.piece(1), (JoinPiece{1024, 2048, 0, 4096}));  // as much lead as there is
  EXPECT_EQ(plan.piece(2), (JoinPiece{2048, 3072, 0, 4200}));
  EXPECT_EQ(plan.piece(4), (JoinPiece{4096, 4200, 2048, 4200}));  // the session end: no tail
}

TEST(JoinPlan, TheLeadIsWholeEncoderFramesAndOnePieceCoversAShortRecording) {
  const JoinPlan plan({3000}, 524288, 1024, 2500);
  ASSERT_EQ(plan.pieceCount(), 1u);
  EXPECT_EQ(plan.piece(0), (JoinPiece{0, 3000, 0, 3000}));
  // The lead of 2500 is cut down to two whole encoder frames, 2048, so piece 1 reads from 4096 -
  // 2048 = 2048.
  const JoinPlan small({8192}, 4096, 1024, 2500);
  EXPECT_EQ(small.piece(1), (JoinPiece{4096, 8192, 2048, 8192}));
  EXPECT_EQ(JoinPlan({}, 1024, 1024, 2048).pieceCount(), 0u);
  EXPECT_EQ(JoinPlan({0, -5}, 1024, 1024, 2048).totalFrames(), 0);
}

TEST(JoinPlan, SpansFollowTheSegmentsAndPassOverEmptyOnes) {
  const JoinPlan plan({100, 0, 50, 200}, 1024, 1024, 2048);
  struct Case {
    std::int64_t from, to;
    Spans expected;
  };
  // Segment 3 starts at 150, so 90 to 160 takes the last 10 frames of segment 0, all 50 of segment
  // 2 and the first 10 of segment 3.
  const Case cases[] = {
      {0, 350, {{0, 0, 100}, {2, 0, 50}, {3, 0, 200}}},
      {90, 160, {{0, 90, 10}, {2, 0, 50}, {3, 0, 10}}},
      {100, 150, {{2, 0, 50}}},
      {149, 151, {{2, 49, 1}, {3, 0, 1}}},
      {300, 1000, {{3, 150, 50}}},  // clipped to the stream's end
      {-10, 5, {{0, 0, 5}}},
      {350, 400, {}},
      {120, 120, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan.spans(c.from, c.to), c.expected) << c.from << ".." << c.to;
}

}  // namespace
