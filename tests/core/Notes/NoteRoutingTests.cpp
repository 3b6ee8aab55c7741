/*
 * Checks how requests to open a note or the list change one routing value, made up of a plan of
 * what is shown and two counters of window openings. A request updates the plan, and a counter
 * rises only when its window was not shown before. Closing a window clears its part of the plan
 * but keeps the count, so the next request counts as a new opening. Tests build the expected
 * router by hand and compare it whole.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteRouting.h"

using kvz::NoteOpenRequest;
using kvz::NoteRouting;
using kvz::NoteWindowPlan;

namespace {

using Request = NoteOpenRequest;

Request notification(std::string id) { return {Request::Notification{std::move(id)}}; }
Request menuCurrent(std::string id) { return {Request::MenuCurrentNote{std::move(id)}}; }
Request recentRow(std::string id) { return {Request::RecentRow{std::move(id)}}; }
Request listRow(std::string id) { return {Request::ListRow{std::move(id)}}; }
Request allNotes() { return {Request::AllNotes{}}; }

// Takes the router by value, so a caller's router, such as the shown one in the blank-id test,
// stays as it was for the next check.
NoteRouting after(const std::vector<Request>& requests, NoteRouting router = {}) {
  for (const auto& request : requests) router.open(request);
  return router;
}

// Writes the fields directly instead of calling open, so expected values do not depend on the
// logic under test. The plan lists the note id, whether the list is shown, and the selected row.
NoteRouting routerWith(NoteWindowPlan plan, std::int64_t notes, std::int64_t lists) {
  NoteRouting router;
  router.plan = std::move(plan);
  router.noteWindowOpenings = notes;
  router.listWindowOpenings = lists;
  return router;
}

TEST(NoteRouting, StartsWithNothingShown) {
  const NoteRouting router;
  EXPECT_EQ(router.plan, (NoteWindowPlan{std::nullopt, false, std::nullopt}));
  EXPECT_EQ(router.noteWindowOpenings, 0);
  EXPECT_EQ(router.listWindowOpenings, 0);
}

TEST(NoteRouting, BlankIdsChangeNothingInAnyCaseThatCarriesOne) {
  // Spaces, line breaks and the ideographic space are all white space.
  const std::vector<std::string> blanks{"", "   ", "\n", "\u3000", " \r\n\t\u3000"};
  // Both windows are open here, so a blank id that wrongly cleared a note, moved the selection or
  // raised a counter would show up. The empty router covers the opposite fault, a window opened
  // for nothing.
  const NoteRouting shown = after({notification("n1"), listRow("a")});
  for (const auto& blank : blanks) {
    for (const auto& request : {notification(blank), menuCurrent(blank), recentRow(blank), listRow(blank)}) {
      SCOPED_TRACE(testing::Message() << "id bytes " << testing::PrintToString(blank) << " case "
                                      << request.value.index());
      EXPECT_EQ(after({request}), NoteRouting{});
      EXPECT_EQ(after({request}, shown), shown);
    }
  }
}

// Ids are trimmed before they are compared and stored, so " n1\n" followed by "n1" is one note and
// one opening. For example, n1 and then n2 leaves n2 in the plan with the note count still at 1,
// because the window was already showing.
TEST(NoteRouting, AppliesRequestsAndCountsOpenings) {
  struct Case {
    const char* name;
    std::vector<Request> requests;
    NoteRouting expected;
  };
  const Case cases[] = {
      {"each note case shows the trimmed id",
       {notification(" n1\n")}, routerWith({"n1", false, std::nullopt}, 1, 0)},
      {"the same id again, untrimmed or not, changes nothing",
       {menuCurrent("n1\r\n"), recentRow("n1"), notification("\u3000n1")}, routerWith({"n1", false, std::nullopt}, 1, 0)},
      {"another note replaces without a new opening",
       {recentRow("n1"), notification("n2")}, routerWith({"n2", false, std::nullopt}, 1, 0)},
      {"list row shows the list with a selection, note untouched",
       {notification("n1"), listRow(" a ")}, routerWith({"n1", true, "a"}, 1, 1)},
      {"list row while shown replaces the selection only",
       {listRow("a"), listRow("b")}, routerWith({std::nullopt, true, "b"}, 0, 1)},
      {"all notes keeps an earlier selection",
       {listRow("a"), allNotes()}, routerWith({std::nullopt, true, "a"}, 0, 1)},
      {"all notes first opens the list without a selection",
       {allNotes(), allNotes()}, routerWith({std::nullopt, true, std::nullopt}, 0, 1)},
      {"note requests leave the list alone",
       {listRow("a"), menuCurrent("n1")}, routerWith({"n1", true, "a"}, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after(c.requests), c.expected);
  }
}

TEST(NoteRouting, ClosingAWindowMakesTheNextRequestANewOpening) {
  NoteRouting router = after({notification("n1"), listRow("a")});
  router.noteWindowClosed();
  EXPECT_EQ(router, routerWith({std::nullopt, true, "a"}, 1, 1));
  router.open(notification("n1"));
  EXPECT_EQ(router, routerWith({"n1", true, "a"}, 2, 1));

  // Closing the list also drops its selection, so reopening it through all notes starts with none,
  // unlike all notes on a list that is still open. The note part stays untouched.
  router.listWindowClosed();
  EXPECT_EQ(router, routerWith({"n1", false, std::nullopt}, 2, 1));
  router.open(allNotes());
  EXPECT_EQ(router, routerWith({"n1", true, std::nullopt}, 2, 2));
}

// The same id arriving by another route is a different request, even where routing treats both
// alike.
TEST(NoteRouting, RequestsCompareByCaseAndId) {
  EXPECT_EQ(notification("a"), notification("a"));
  EXPECT_NE(notification("a"), recentRow("a"));
  EXPECT_NE(listRow("a"), listRow("b"));
  EXPECT_EQ(allNotes(), allNotes());
}

}  // namespace
