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

TEST(NoteReadyPoll, WaitsGrowByHalfUpToTenSeconds) {
  auto waits = kvz::NoteReadyPoll::waits();
  std::vector<std::uint64_t> seen;
  for (int i = 0; i < 7; ++i) seen.push_back(waits.next());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2'000'000'000, 3'000'000'000, 4'500'000'000, 6'750'000'000,
                                              10'000'000'000, 10'000'000'000, 10'000'000'000}));
}

TEST(PendingNoteWatches, AddLeavesAPresentIdAloneAndAppendsANewOne) {
  EXPECT_EQ(watches::adding({}, "r1"), (List{"r1"}));
  EXPECT_EQ(watches::adding({"r1", "r2"}, "r3"), (List{"r1", "r2", "r3"}));
  EXPECT_EQ(watches::adding({"r1", "r2"}, "r1"), std::nullopt);
  EXPECT_EQ(watches::adding({"r1"}, " r1"), (List{"r1", " r1"}));
  EXPECT_EQ(watches::defaultsKey, "kvz.mac.pendingNoteWatches");
}

TEST(PendingNoteWatches, RemoveDropsEveryEqualEntryAndAlwaysGivesAList) {
  EXPECT_EQ(watches::removing({"r1", "r2", "r1"}, "r1"), (List{"r2"}));
  EXPECT_EQ(watches::removing({"r2"}, "r1"), (List{"r2"}));
  EXPECT_EQ(watches::removing({}, "r1"), List{});
}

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
