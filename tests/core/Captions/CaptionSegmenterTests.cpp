/*
 * Feeds a caption segmenter chunk by chunk and checks when it shows a volatile line and when it
 * ends an utterance. Time is passed in as milliseconds of audio, so the tests need no clock and
 * run the same at any speed. After an end is reported, the caller hands the final text to finish,
 * which closes the utterance and decides whether there is anything to deliver.
 */
#include "KVZCore/Captions/CaptionSegmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvz::CaptionSegmenter;

// One chunk of input and what the rule should answer.
struct Chunk {
  std::int64_t ms;
  bool speech;
  std::string partial;
  std::string expectVolatile;  // empty: none
  bool expectEnd;
};

struct Case {
  const char* name;
  std::vector<Chunk> chunks;
};

TEST(CaptionSegmenter, FollowsTheTable) {
  // The wait counts from the last partial shown. One shown at 100 holds back the change at 349,
  // which is 249 ms later, and lets it through at 350.
  const std::vector<Case> cases{
      {"silence gives nothing", {{100, false, "", "", false}, {200, false, "", "", false}}},
      {"first partial shows at once",
       {{100, true, "hello", "hello", false}, {200, true, "hello", "", false}}},
      {"a changed partial waits for 250 ms of audio",
       {{100, true, "hel", "hel", false},
        {200, true, "hello", "", false},
        {349, true, "hello there", "", false},
        {350, true, "hello there", "hello there", false}}},
      {"an unchanged partial is not repeated",
       {{100, true, "hi", "hi", false}, {600, true, "hi", "", false}}},
      {"an empty partial is not shown", {{100, true, "", "", false}}},
      {"speech then silence ends the utterance",
       {{100, true, "hi", "hi", false}, {200, false, "hi", "", true}}},
      {"unbroken speech ends at 15 s",
       {{0, true, "a", "a", false}, {14999, true, "a b", "a b", false}, {15000, true, "a b c", "", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own segmenter, because the times start over and an utterance may still
    // be open from the case before.
    CaptionSegmenter segmenter;
    for (const auto& chunk : c.chunks) {
      const auto step = segmenter.afterChunk(chunk.ms, chunk.speech, chunk.partial);
      // The table writes "no text" as an empty string, so a missing value is folded into one
      // before comparing.
      EXPECT_EQ(step.volatileText.value_or(""), chunk.expectVolatile) << "at " << chunk.ms;
      EXPECT_EQ(step.endUtterance, chunk.expectEnd) << "at " << chunk.ms;
    }
  }
}

TEST(CaptionSegmenter, TwentySecondsOfSpeechGiveAFinalAtFifteen) {
  CaptionSegmenter segmenter;
  std::vector<std::int64_t> ends;
  // Steps of 30 ms land exactly on 15000. After finish, the next utterance starts at 15030 and has
  // run only 4950 ms by the last chunk at 19980, so no second end is due.
  for (std::int64_t ms = 0; ms <= 20000; ms += 30) {
    const auto step = segmenter.afterChunk(ms, true, "words " + std::to_string(ms / 1000));
    if (step.endUtterance) {
      ends.push_back(ms);
      EXPECT_EQ(segmenter.finish("words").value_or(""), "words");
    }
  }
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], 15000);
  EXPECT_TRUE(segmenter.inUtterance());  // the next utterance began with the next chunk
}

// An empty final is passed on as an empty string only if a volatile line was shown, since that
// line still has to be cleared. With nothing shown there is nothing to clear and finish gives
// nullopt. A final with text is delivered either way.
TEST(CaptionSegmenter, EmptyFinalOnlyClosesAnOpenVolatileLine) {
  CaptionSegmenter quiet;
  quiet.afterChunk(0, true, "");
  EXPECT_EQ(quiet.finish(""), std::nullopt);

  CaptionSegmenter open;
  open.afterChunk(0, true, "uh");
  ASSERT_TRUE(open.volatileOpen());
  EXPECT_EQ(open.finish(""), std::optional<std::string>(""));
  EXPECT_FALSE(open.volatileOpen());

  CaptionSegmenter spoken;
  spoken.afterChunk(0, true, "");
  EXPECT_EQ(spoken.finish("yes"), std::optional<std::string>("yes"));
}

}  // namespace
