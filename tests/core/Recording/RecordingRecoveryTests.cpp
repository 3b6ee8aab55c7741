/*
 * Checks what can be recovered from a recording with no finish date, going by the segment list in
 * its manifest. The tests build manifests in memory and hand them to RecordingRecovery. The closed
 * run is the core: recoverable frames and seconds come from its segments, discarded frames from
 * entries outside it. The table tests put several questions to one manifest, so the answers must
 * agree.
 */
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Recording/RecordingRecovery.h"

using kvz::RecordingManifest;
using kvz::RecordingRecovery;
using Segments = std::vector<RecordingManifest::Segment>;

namespace {

// Entries with the same index share a default name such as seg-0, so the duplicate tests pass
// names to tell which one was chosen.
RecordingManifest::Segment seg(std::int64_t index, std::int64_t frames, bool finished, const char* file = nullptr) {
  return {index, file ? file : "seg-" + std::to_string(index), frames, finished};
}

// Leaves finishedAt unset, which needsRecovery depends on. At the default rate of 100, 900 frames
// last 9 s.
RecordingManifest manifest(Segments segments, double rate = 100) {
  RecordingManifest m;
  m.id = "s";
  m.sampleRate = rate;
  m.segments = std::move(segments);
  return m;
}

// The run starts at index 0 and goes up by one while each entry is finished and holds frames.
// Discarded frames are summed over the rest, finished or not: 99 in an unfinished segment 1 and 3
// in segment 2 give 102.
TEST(RecordingRecovery, ClosedRunAndItsCounts) {
  struct Case {
    const char* name;
    Segments segments;
    std::vector<std::int64_t> runIndexes;
    std::int64_t recoverable;
    std::int64_t discarded;
  };
  const Case cases[] = {
      {"stops at the open segment", {seg(0, 300, true), seg(1, 600, true), seg(2, 0, false)}, {0, 1}, 900, 0},
      {"stops at an empty finished segment", {seg(0, 100, true), seg(1, 0, true), seg(2, 500, true)}, {0}, 100, 500},
      {"needs segment 0", {seg(1, 100, true), seg(2, 100, true)}, {}, 0, 200},
      {"no segments", {}, {}, 0, 0},
      {"only the open first segment", {seg(0, 0, false)}, {}, 0, 0},
      {"stops at a gap in the indexes", {seg(0, 5, true), seg(2, 7, true)}, {0}, 5, 7},
      {"order in the list does not matter", {seg(1, 20, true), seg(0, 10, true)}, {0, 1}, 30, 0},
      {"an unfinished entry with frames breaks the run", {seg(0, 10, true), seg(1, 99, false), seg(2, 3, true)}, {0}, 10, 102},
      {"negative indexes never join", {seg(-1, 50, true), seg(0, 10, true)}, {0}, 10, 50},
      {"negative frames are not counted as discarded", {seg(0, 10, true), seg(3, -40, true), seg(4, 6, true)}, {0}, 10, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingManifest m = manifest(c.segments);
    std::vector<std::int64_t> indexes;
    for (const auto& s : RecordingRecovery::closedSegments(m)) indexes.push_back(s.index);
    EXPECT_EQ(indexes, c.runIndexes);
    EXPECT_EQ(RecordingRecovery::recoverableFrames(m), c.recoverable);
    EXPECT_DOUBLE_EQ(RecordingRecovery::recoverableSeconds(m), static_cast<double>(c.recoverable) / 100);
    EXPECT_EQ(RecordingRecovery::discardedFrames(m), c.discarded);
    // Discarded audio alone asks for no recovery: segments 1 and 2 without 0 hold 200 frames, yet
    // the run is empty.
    EXPECT_EQ(RecordingRecovery::needsRecovery(m), !c.runIndexes.empty());
  }
}

// Inside the run, the losing duplicate is not counted as discarded; outside it both are, so 4 + 5
// gives 9.
TEST(RecordingRecovery, DuplicateIndexesPickOneEntry) {
  struct Case {
    const char* name;
    Segments segments;
    const char* chosenFile;
    std::int64_t discarded;
  };
  const Case cases[] = {
      {"finished beats unfinished", {seg(0, 20, false, "open"), seg(0, 10, true, "closed")}, "closed", 0},
      {"more frames win", {seg(0, 10, true, "short"), seg(0, 20, true, "long")}, "long", 0},
      {"equal frames keep the first", {seg(0, 10, true, "first"), seg(0, 10, true, "second")}, "first", 0},
      {"duplicates outside the run all count", {seg(0, 10, true, "a"), seg(2, 4, true), seg(2, 5, false)}, "a", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingManifest m = manifest(c.segments);
    const auto run = RecordingRecovery::closedSegments(m);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].file, c.chosenFile);
    EXPECT_EQ(RecordingRecovery::discardedFrames(m), c.discarded);
  }
}

TEST(RecordingRecovery, FinishedSessionsNeverNeedRecovery) {
  RecordingManifest m = manifest({seg(0, 300, true), seg(1, 600, true)});
  EXPECT_TRUE(RecordingRecovery::needsRecovery(m));
  m.finishedAt = kvz::Date{};
  EXPECT_FALSE(RecordingRecovery::needsRecovery(m));
  EXPECT_EQ(RecordingRecovery::recoverableFrames(m), 900);
}

TEST(RecordingRecovery, SecondsNeedAPositiveRate) {
  // NaN fails every ordered comparison, so a check for rate <= 0 would let it through.
  for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(RecordingRecovery::recoverableSeconds(manifest({seg(0, 300, true)}, rate)), 0.0);
  }
  EXPECT_DOUBLE_EQ(RecordingRecovery::recoverableSeconds(manifest({seg(0, 72000, true)}, 48000)), 1.5);
}

TEST(RecordingRecovery, HugeCountsFromACorruptFileDoNotOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The gap after segment 1 splits the list into two pairs, each summing to twice kMax, so both
  // totals must stop at kMax.
  const RecordingManifest m = manifest({seg(0, kMax, true), seg(1, kMax, true), seg(5, kMax, true), seg(6, kMax, true)});
  EXPECT_EQ(RecordingRecovery::recoverableFrames(m), kMax);
  EXPECT_EQ(RecordingRecovery::discardedFrames(m), kMax);
}

}  // namespace
