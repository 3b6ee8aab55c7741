/*
 * Checks how notes are sorted, how the list's inputs collapse into one list state, and which
 * detail state goes with a list and a selection. Small builders make notes and states, and idsOf
 * cuts notes down to their ids so that an expected order reads as a plain id list. kOrdering and
 * kOrderedIds are shared: the sorting test uses them directly, and the state table uses them again
 * for a blank query. Table rows run under SCOPED_TRACE, so a failure names its row.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NotesList.h"

using kvz::NotesListInputs;
using kvz::NotesListState;
using kvz::NoteViewState;
using kvz::NoteDetail;
using kvz::NoteSummary;
namespace list = kvz::NotesList;

namespace {

using Ids = std::vector<std::string>;

// The parameters take updatedAt before createdAt, the reverse of the struct's order.
// summary("u200", 200, 900) therefore means updated at 200 and created at 900.
NoteSummary summary(std::string id, std::optional<double> updatedAt = std::nullopt,
                    std::optional<double> createdAt = std::nullopt) {
  return NoteSummary{.id = std::move(id), .title = "t", .createdAt = createdAt, .updatedAt = updatedAt};
}

NotesListState results(Ids ids) { return {NotesListState::Results{std::move(ids)}}; }
NotesListState loading() { return {NotesListState::Loading{}}; }

Ids idsOf(const std::vector<NoteSummary>& notes) {
  Ids out;
  for (const auto& note : notes) out.push_back(note.id);
  return out;
}

// Dates decide; equal keys put the greater id first, also where ids differ in a non-ASCII
// character; the order the backend sent does not matter.
const std::vector<NoteSummary> kOrdering{
    summary("none"),                        // key 0
    summary("u100", 100),                   //
    summary("c300", std::nullopt, 300),     // only createdAt
    summary("u200", 200, 900),              // updatedAt wins over createdAt
    summary("tie-a", 150),                  //
    summary("tie-b", 150),                  //
    summary("회의가", 50),                  //
    summary("회의나", 50),                  //
    summary("nan", std::nan("")),           // sorts as a note without dates
};
// Keys run 300, 200, 150, 150, 100, 50, 50, 0, 0. Among the two notes with key 0, "none" comes
// before "nan" because 'o' is greater than 'a'.
const Ids kOrderedIds{"c300", "u200", "tie-b", "tie-a", "u100", "회의나", "회의가", "none", "nan"};

TEST(NotesList, SortsNewestFirstWithIdTieBreak) {
  EXPECT_EQ(idsOf(list::sorted(kOrdering)), kOrderedIds);
  // Reversing swaps the input order within each tied pair, so a result that just kept ties as they
  // came could not pass both checks.
  const std::vector<NoteSummary> reversed(kOrdering.rbegin(), kOrdering.rend());
  EXPECT_EQ(idsOf(list::sorted(reversed)), kOrderedIds);
}

TEST(NotesList, StateFromInputs) {
  struct Case {
    const char* name;
    NotesListInputs inputs;
    NotesListState expected;
  };
  const std::vector<NoteSummary> two{summary("a", 1), summary("b", 2)};
  const std::vector<NoteSummary> server{summary("a", 1), summary("b", 2)};
  const std::vector<NoteSummary> none;
  // The inputs are positional: notes, query, searching, search results, loading, error. two and
  // server hold the same notes, so the expected order tells which one was used: sorting gives b,
  // a, while search results keep a, b.
  const Case cases[] = {
      {"error outranks a search", {two, "x", true, server, true, "  연결 끊김 \n"},
       {NotesListState::Failed{"연결 끊김"}}},
      {"blank error is no error", {two, "", false, std::nullopt, false, " \n"}, results({"b", "a"})},
      {"search without results yet", {two, " x ", false, std::nullopt, false, std::nullopt}, loading()},
      {"searching, empty results", {two, "x", true, none, false, std::nullopt}, loading()},
      {"no results, trimmed query", {two, " 주간\n", false, none, false, std::nullopt},
       {NotesListState::NoResults{"주간"}}},
      {"results in server order", {two, "x", false, server, false, std::nullopt}, results({"a", "b"})},
      {"earlier results while searching", {two, "x", true, server, true, std::nullopt}, results({"a", "b"})},
      {"blank query lists all, sorted", {kOrdering, " \n\u3000", true, none, false, std::nullopt}, results(kOrderedIds)},
      {"loading an empty list", {none, "", false, server, true, std::nullopt}, loading()},
      {"empty list", {none, "", false, std::nullopt, false, std::nullopt}, {NotesListState::Empty{}}},
      {"reload keeps the rows", {two, "", false, std::nullopt, true, std::nullopt}, results({"b", "a"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list::state(c.inputs), c.expected);
  }
}

TEST(NotesList, TrimmedQuery) {
  NotesListInputs inputs;
  // The ideographic space U+3000 counts as blank at the ends, while the space between the words
  // stays.
  inputs.query = "\u3000 주간 회의 \n";
  EXPECT_EQ(inputs.trimmedQuery(), "주간 회의");
}

TEST(NotesList, FirstId) {
  EXPECT_EQ(list::firstId(results({"a", "b"})), "a");
  EXPECT_EQ(list::firstId(results({})), std::nullopt);
  EXPECT_EQ(list::firstId(loading()), std::nullopt);
  EXPECT_EQ(list::firstId({NotesListState::Empty{}}), std::nullopt);
  // The "a" here is a query, not an id, so it must not come back as one.
  EXPECT_EQ(list::firstId({NotesListState::NoResults{"a"}}), std::nullopt);
}

TEST(NotesList, DetailState) {
  const NoteViewState loaded{NoteViewState::Loaded{NoteDetail{.id = "a", .title = "t"}}};
  const NoteViewState blank{NoteViewState::Blank{}};
  const NoteViewState nothing{NoteViewState::NothingSelected{}};
  struct Case {
    const char* name;
    NotesListState list;
    std::optional<std::string> selection;
    NoteViewState expected;
  };
  // A list that is loading or failed gives blank even though a note is loaded. With results, the
  // loaded state passes through only if the selection equals a listed id; it is compared
  // untrimmed, so " a" does not find "a".
  const Case cases[] = {
      {"list loading", loading(), "a", blank},
      {"list failed", {NotesListState::Failed{"x"}}, "a", blank},
      {"no selection", results({"a"}), std::nullopt, nothing},
      {"empty selection", results({"a"}), "", nothing},
      {"selection not trimmed", results({"a"}), " a", nothing},
      {"selection listed", results({"b", "a"}), "a", loaded},
      {"composed and decomposed forms are the same text", results({"\u00E9"}), "e\u0301", loaded},
      {"selection narrowed away", results({"b"}), "a", nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list::detailState(c.list, c.selection, loaded), c.expected);
  }
}

}  // namespace
