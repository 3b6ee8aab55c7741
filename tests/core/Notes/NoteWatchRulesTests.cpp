/*
 * Covers the rules around waiting for a note: the growing pauses between polls, the stored list of
 * recordings still being watched, the notification sent when a note is ready, and the categories
 * that give notifications their action. The list functions return new values and leave storing to
 * the caller.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NotificationCategories.h"
#include "KVZCore/Notes/NoteReadyNotification.h"
#include "KVZCore/Notes/NoteReadyPoll.h"
#include "KVZCore/Notes/PendingNoteWatches.h"

using kvz::NoteReadyNotification;
namespace watches = kvz::PendingNoteWatches;

namespace {

using List = std::vector<std::string>;

// Values are nanoseconds. Each wait is 1.5 times the one before: 2, 3, 4.5 and 6.75 s. The next
// would be 10.125 s, so the cap of 10 s applies from the fifth on.
TEST(NoteReadyPoll, WaitsGrowByHalfUpToTenSeconds) {
  auto waits = kvz::NoteReadyPoll::waits();
  std::vector<std::uint64_t> seen;
  for (int i = 0; i < 7; ++i) seen.push_back(waits.next());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2'000'000'000, 3'000'000'000, 4'500'000'000, 6'750'000'000,
                                              10'000'000'000, 10'000'000'000, 10'000'000'000}));
}

// std::nullopt means the id was already there and nothing needs saving. Ids are compared exactly,
// so " r1" counts as new beside "r1".
TEST(PendingNoteWatches, AddLeavesAPresentIdAloneAndAppendsANewOne) {
  EXPECT_EQ(watches::adding({}, "r1"), (List{"r1"}));
  EXPECT_EQ(watches::adding({"r1", "r2"}, "r3"), (List{"r1", "r2", "r3"}));
  EXPECT_EQ(watches::adding({"r1", "r2"}, "r1"), std::nullopt);
  EXPECT_EQ(watches::adding({"r1"}, " r1"), (List{"r1", " r1"}));
  EXPECT_EQ(watches::defaultsKey, "kvz.mac.pendingNoteWatches");
}

// Unlike adding, removing gives no sign that nothing changed: an absent id returns the same list.
TEST(PendingNoteWatches, RemoveDropsEveryEqualEntryAndAlwaysGivesAList) {
  EXPECT_EQ(watches::removing({"r1", "r2", "r1"}, "r1"), (List{"r2"}));
  EXPECT_EQ(watches::removing({"r2"}, "r1"), (List{"r2"}));
  EXPECT_EQ(watches::removing({}, "r1"), List{});
}

// The trimmed title follows the fixed text after a comma. If trimming leaves nothing, the comma
// goes too. The note id is carried twice, in the identifier with a prefix and bare in the user
// info.
TEST(NoteReadyNotification, ContentForAFilledAndABlankTitle) {
  const auto filled = NoteReadyNotification::forNote("n1", "  주간 회의 \n");
  EXPECT_EQ(filled.identifier, "note-n1");
  EXPECT_EQ(filled.title, "회의록이 준비됐어요, 주간 회의");
  EXPECT_EQ(filled.body, "눌러서 회의록을 열어보세요.");
  EXPECT_EQ(filled.category, "welm.note.ready");
  EXPECT_EQ(filled.userInfo, (kvz::Json{{"noteId", "n1"}}));
  EXPECT_TRUE(filled.defaultSound);

  const auto blank = NoteReadyNotification::forNote("n1", " \u3000\n");
  EXPECT_EQ(blank.title, "회의록이 준비됐어요");
  EXPECT_EQ(NoteReadyNotification::forNote("n1", "").title, "회의록이 준비됐어요");
  // Markup in a title is plain text here; escaping is the notification service's job.
  EXPECT_EQ(NoteReadyNotification::forNote("n1", "<b>a</b>").title, "회의록이 준비됐어요, <b>a</b>");
}

// A long title is cut after whole user-perceived characters, never inside one, and says so with "…".
TEST(NoteReadyNotification, ALongTitleIsCutAtACharacterBoundary) {
  const std::string prefix = "회의록이 준비됐어요, ";
  // One short of the limit of 60, so whatever follows is the sixtieth character and sits right at
  // the cut.
  const std::string a59(59, 'a');
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of five code points
  std::string hangul;
  for (int i = 0; i < 80; ++i) hangul += "회";
  std::string jamo;  // "한" decomposed: three code points, one character
  for (int i = 0; i < 61; ++i) jamo += "\u1112\u1161\u11AB";
  // The expected Hangul cuts are in bytes: 회 takes 3 in UTF-8, and the decomposed character takes
  // 3 code points of 3 bytes, so 60 characters are 180 and 540 bytes. In the row with a space
  // before the cut, the space is the sixtieth character and is dropped before the "…". Outer
  // spaces are trimmed before counting, so 60 letters inside them stay whole.
  const struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"2,000 letters", std::string(2000, 'a'), std::string(60, 'a') + "…"},
      {"exactly the limit", std::string(60, 'a'), std::string(60, 'a')},
      {"a family emoji at the cut", a59 + family + "bc", a59 + family + "…"},
      {"a combining accent at the cut", a59 + "e\u0301" + "xyz", a59 + "e\u0301" + "…"},
      {"Hangul", hangul, hangul.substr(0, 60 * 3) + "…"},
      {"decomposed Hangul", jamo, jamo.substr(0, 60 * 9) + "…"},
      {"a space before the cut", a59 + " " + std::string(10, 'b'), a59 + "…"},
      {"surrounding spaces before counting", "   " + std::string(60, 'a') + "  ", std::string(60, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoteReadyNotification::forNote("n1", c.title).title, prefix + c.shown);
  }
}

// The order is part of the check, as entries are read by position. The first identifier is the
// same string that forNote puts in its category, so the two have to change together for the open
// action to belong to that notification.
TEST(NotificationCategories, ThreeCategoriesWithOneActionEach) {
  const auto& all = kvz::NotificationCategories::all;
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].identifier, "welm.note.ready");
  EXPECT_EQ(all[0].actionIdentifier, "welm.note.open");
  EXPECT_EQ(all[0].actionTitle, "회의록 열기");
  EXPECT_EQ(all[1].identifier, "welm.meeting.prompt.start");
  EXPECT_EQ(all[1].actionIdentifier, "welm.meeting.start");
  EXPECT_EQ(all[1].actionTitle, "녹음 시작");
  EXPECT_EQ(all[2].identifier, "welm.meeting.prompt.stop");
  EXPECT_EQ(all[2].actionIdentifier, "welm.meeting.stop");
  EXPECT_EQ(all[2].actionTitle, "녹음 종료");
}

}  // namespace
