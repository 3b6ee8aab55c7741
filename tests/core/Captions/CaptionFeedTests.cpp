/*
 * Feeds volatile and final speech results for two speakers into a CaptionFeed and checks its
 * lines, its open lines and its next id. A volatile result opens a line or rewrites the speaker's
 * open one, and a final result closes it; when there are too many lines, the oldest go. A table of
 * short step lists covers the single rules. A long pseudo-random run then checks, after each step,
 * the conditions that must hold whatever the order of calls.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/CaptionFeed.h"

namespace {

using kvz::CaptionFeed;
using kvz::CaptionLine;
using kvz::CaptionSpeaker;

constexpr CaptionSpeaker me = CaptionSpeaker::me;
constexpr CaptionSpeaker far = CaptionSpeaker::farSide;

// One call on the feed kept as data, so that a case can list its calls in order and run can replay
// them.
struct Step {
  enum Kind { volatileResult, finalResult, reset } kind;
  CaptionSpeaker speaker = me;
  std::string text;
};

Step vol(CaptionSpeaker speaker, std::string text) { return {Step::volatileResult, speaker, std::move(text)}; }
Step fin(CaptionSpeaker speaker, std::string text) { return {Step::finalResult, speaker, std::move(text)}; }
// The speaker and text only fill the struct; run ignores them for a reset.
Step reset() { return {Step::reset, me, {}}; }

void run(CaptionFeed& feed, const Step& step) {
  switch (step.kind) {
    case Step::volatileResult: feed.applyVolatile(step.speaker, step.text); break;
    case Step::finalResult: feed.applyFinal(step.speaker, step.text); break;
    case Step::reset: feed.reset(); break;
  }
}

TEST(CaptionFeed, CapacityBelowTwoIsOne) {
  EXPECT_EQ(CaptionFeed(0).maxLines(), 1);
  EXPECT_EQ(CaptionFeed(-3).maxLines(), 1);
  EXPECT_EQ(CaptionFeed(1).maxLines(), 1);
  EXPECT_EQ(CaptionFeed(6).maxLines(), 6);
  const CaptionFeed fresh(6);
  EXPECT_TRUE(fresh.lines().empty());
  // A fresh feed has handed out no id, and numbering starts at 1.
  EXPECT_TRUE(fresh.open().empty());
  EXPECT_EQ(fresh.nextID(), 1);
}

TEST(CaptionFeed, MergesResultsAsTheTableSays) {
  struct Case {
    const char* name;
    std::int64_t capacity;
    std::vector<Step> steps;
    std::vector<CaptionLine> lines;
    // Maps a speaker to the id of the line still being rewritten; a speaker without one has no
    // entry.
    std::map<CaptionSpeaker, std::int64_t> open;
    std::int64_t nextID;
  };
  // In the scrolling case the open line gets id 1 and the six finals get 2 to 7. The last of them
  // makes seven lines, so id 1 goes and its open entry with it. The next volatile text therefore
  // can't continue that line; it becomes id 8 and pushes out id 2, leaving 3 to 8. Ids of
  // withdrawn, dropped or reset lines are not used again.
  const std::vector<Case> cases = {
      {"blank volatile changes nothing, not even the open line", 6,
       {vol(me, "안녕"), vol(me, " \n\t\u3000")},
       {{1, me, "안녕", true}}, {{me, 1}}, 2},
      {"volatile, longer volatile, final become one line in place", 6,
       {vol(me, " 안녕 "), vol(me, "안녕하세요 여러분"), fin(me, "안녕하세요, 여러분.\n")},
       {{1, me, "안녕하세요, 여러분.", false}}, {}, 2},
      {"final without an open line appends a final line", 6,
       {fin(me, "하나"), fin(me, "둘")},
       {{1, me, "하나", false}, {2, me, "둘", false}}, {}, 3},
      {"blank final withdraws the open line", 6,
       {fin(far, "먼저"), vol(me, "아마"), fin(me, "  ")},
       {{1, far, "먼저", false}}, {}, 3},
      {"blank final without an open line changes nothing", 6,
       {fin(me, "하나"), fin(me, "\u2028")},
       {{1, me, "하나", false}}, {}, 2},
      {"a finalized line keeps its place before the other speaker's", 6,
       {vol(me, "나 먼저"), vol(far, "상대 말"), fin(me, "나 먼저 말함")},
       {{1, me, "나 먼저 말함", false}, {2, far, "상대 말", true}}, {{far, 2}}, 3},
      {"the seventh line drops the oldest, and an open line that scrolled away starts anew", 6,
       {vol(me, "열림"), fin(far, "1"), fin(far, "2"), fin(far, "3"), fin(far, "4"), fin(far, "5"), fin(far, "6"),
        vol(me, "새 줄")},
       {{3, far, "2", false}, {4, far, "3", false}, {5, far, "4", false}, {6, far, "5", false},
        {7, far, "6", false}, {8, me, "새 줄", true}},
       {{me, 8}}, 9},
      {"an in-place update of the front line never trims", 2,
       {vol(me, "앞"), fin(far, "뒤"), vol(me, "앞에서 길어짐")},
       {{1, me, "앞에서 길어짐", true}, {2, far, "뒤", false}}, {{me, 1}}, 3},
      {"capacity one keeps the newest line", 0,
       {vol(me, "가"), vol(far, "나")},
       {{2, far, "나", true}}, {{far, 2}}, 3},
      {"ids continue after a reset", 6,
       {vol(me, "가"), fin(far, "나"), reset(), vol(far, "다")},
       {{3, far, "다", true}}, {{far, 3}}, 4},
      {"zero-width space is text, not white space", 6,
       {vol(me, "\u200B")},
       {{1, me, "\u200B", true}}, {{me, 1}}, 2},
  };
  for (const Case& c : cases) {
    CaptionFeed feed(c.capacity);
    for (const Step& step : c.steps) run(feed, step);
    // Lines, open entries and next id are checked separately, because a wrong open entry or a
    // reused id may not show in the lines.
    EXPECT_EQ(feed.lines(), c.lines) << c.name;
    EXPECT_EQ(feed.open(), c.open) << c.name;
    EXPECT_EQ(feed.nextID(), c.nextID) << c.name;
  }
}

TEST(CaptionFeed, EqualityCoversEveryFieldAndComparesTextsByteForByte) {
  CaptionFeed a(6);
  CaptionFeed b(6);
  a.applyFinal(me, "x");
  b.applyFinal(me, "x");
  EXPECT_EQ(a, b);
  a.reset();
  b.reset();
  // The volatile line takes an id and the blank final withdraws it, so b ends up without lines
  // like a, but one id further on.
  b.applyVolatile(me, "y");
  b.applyFinal(me, " ");
  EXPECT_TRUE(a.lines() == b.lines());
  EXPECT_NE(a, b);  // same lines, different nextID
  EXPECT_NE(CaptionFeed(6), CaptionFeed(5));

  // Composed and decomposed "한" are canonically equal but different texts for the panel.
  CaptionFeed composed(6);
  CaptionFeed decomposed(6);
  composed.applyFinal(me, "\uD55C");
  decomposed.applyFinal(me, "\u1112\u1161\u11AB");
  EXPECT_NE(composed, decomposed);
  EXPECT_NE(composed.lines().front(), decomposed.lines().front());
}

// Called after each step of the random run. A failed ASSERT returns only from this function, so
// the caller has to look at HasFatalFailure itself.
void expectInvariants(const CaptionFeed& feed, const std::string& where) {
  ASSERT_LE(feed.lines().size(), static_cast<std::size_t>(feed.maxLines())) << where;
  for (std::size_t i = 0; i < feed.lines().size(); ++i) {
    const CaptionLine& line = feed.lines()[i];
    ASSERT_FALSE(line.text.empty()) << where;
    // Ids rise from front to back and stay below nextID, so the order of the lines is the order in
    // which they were opened.
    ASSERT_LT(line.id, feed.nextID()) << where;
    if (i > 0) {
      ASSERT_LT(feed.lines()[i - 1].id, line.id) << where;
    }
  }
  // An open entry must lead to a line that is still there, still volatile and by the same speaker;
  // otherwise the next result would rewrite a line that is gone or belongs to the other side.
  for (const auto& [speaker, id] : feed.open()) {
    const auto line = std::find_if(feed.lines().begin(), feed.lines().end(),
                                   [id = id](const CaptionLine& candidate) { return candidate.id == id; });
    ASSERT_NE(line, feed.lines().end()) << where;
    ASSERT_TRUE(line->isVolatile) << where;
    ASSERT_EQ(line->speaker, speaker) << where;
  }
}

TEST(CaptionFeed, KeepsItsInvariantsOverALongRandomRun) {
  struct Text {
    std::string text;
    bool blank;
  };
  const std::vector<Text> texts = {{"", true},         {" ", true},       {"\n \t", true}, {"\u3000\u2028", true},
                                   {"안녕", false},    {" 네 ", false},   {"좋아요\n", false}, {"3시에 봐요", false},
                                   {"ok", false}};
  // A fixed seed with plain remainders instead of a standard distribution: the output of mt19937
  // is defined by the standard, so a failing step number can be reproduced with any library.
  std::mt19937 random(20261216);
  // 0 must behave like 1, and with so few lines almost each new one pushes out another, open ones
  // included.
  for (const std::int64_t capacity : {0, 1, 2, 6}) {
    CaptionFeed feed(capacity);
    for (int stepIndex = 0; stepIndex < 4000; ++stepIndex) {
      const auto speaker = random() % 2 == 0 ? me : far;
      const Text& text = texts[random() % texts.size()];
      // Of 100 values, 0 and 1 reset, 2 to 59 apply a volatile text and 60 to 99 a final one.
      // Resets are kept rare so that the feed has time to fill up.
      const unsigned roll = random() % 100;
      // A full copy, so the checks below can tell what this one step changed.
      const CaptionFeed before = feed;
      const std::string where = "capacity " + std::to_string(capacity) + ", step " + std::to_string(stepIndex);
      if (roll < 2) {
        feed.reset();
        ASSERT_TRUE(feed.lines().empty() && feed.open().empty()) << where;
      } else if (roll < 60) {
        feed.applyVolatile(speaker, text.text);
        if (text.blank) {
          // Equality covers every field, so a blank volatile text may not even use up an id.
          ASSERT_EQ(feed, before) << where;
        } else {
          ASSERT_TRUE(feed.open().contains(speaker)) << where;
        }
      } else {
        feed.applyFinal(speaker, text.text);
        // Holds for blank text too: a final result either settles the speaker's open line or
        // withdraws it.
        ASSERT_FALSE(feed.open().contains(speaker)) << where;
      }

      ASSERT_EQ(feed.maxLines(), std::max<std::int64_t>(capacity, 1)) << where;
      // A step opens at most one line, and a reset must not set the counter back.
      ASSERT_TRUE(feed.nextID() == before.nextID() || feed.nextID() == before.nextID() + 1) << where;
      expectInvariants(feed, where);
      // A final line never changes again; it can only scroll away or go with a reset.
      for (const CaptionLine& old : before.lines()) {
        // Volatile lines may still be rewritten or withdrawn, so only final ones are compared.
        if (old.isVolatile) continue;
        const auto now = std::find_if(feed.lines().begin(), feed.lines().end(),
                                      [&](const CaptionLine& line) { return line.id == old.id; });
        if (now != feed.lines().end()) {
          ASSERT_EQ(*now, old) << where;
        }
      }
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
