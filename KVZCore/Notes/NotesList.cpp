/*
 * Derives the list window's screen, and from that screen the first id and the detail pane. The
 * state carries only ids, so firstId and detailState work on what is displayed, not on the loaded
 * notes. Search results keep the order they came in, while the full list passes through sorted.
 */
#include "KVZCore/Notes/NotesList.h"

#include <algorithm>
#include <cmath>

#include "KVZCore/Text/Text.h"

namespace kvz::NotesList {

namespace {

// A NaN would break the strict ordering the sort relies on; it sorts as a note without dates.
double sortKey(const NoteSummary& note) {
  // The first date present decides, even when it is NaN: a NaN updatedAt gives 0 and createdAt is
  // not consulted.
  const double key = note.updatedAt ? *note.updatedAt : note.createdAt ? *note.createdAt : 0;
  return std::isnan(key) ? 0 : key;
}

std::vector<std::string> ids(const std::vector<NoteSummary>& notes) {
  std::vector<std::string> out;
  out.reserve(notes.size());
  for (const auto& note : notes) out.push_back(note.id);
  return out;
}

NotesListState searchState(const NotesListInputs& inputs, std::string trimmedQuery) {
  if (!inputs.searchResults) return {NotesListState::Loading{}};
  if (inputs.searchResults->empty()) {
    // An empty earlier answer says nothing about the search still running, so "no results" waits
    // for it to end.
    if (inputs.searching) return {NotesListState::Loading{}};
    return {NotesListState::NoResults{std::move(trimmedQuery)}};
  }
  // Earlier results stay on screen while a newer search runs.
  return {NotesListState::Results{ids(*inputs.searchResults)}};
}

}  // namespace

NotesListState state(const NotesListInputs& inputs) {
  if (inputs.error) {
    std::string error = text::trimmed(*inputs.error);
    // A blank error falls through to the query and list rules.
    if (!error.empty()) return {NotesListState::Failed{std::move(error)}};
  }
  std::string query = inputs.trimmedQuery();
  if (!query.empty()) return searchState(inputs, std::move(query));
  if (inputs.all.empty()) {
    if (inputs.loading) return {NotesListState::Loading{}};
    return {NotesListState::Empty{}};
  }
  // A reload in flight keeps the loaded rows.
  return {NotesListState::Results{ids(sorted(inputs.all))}};
}

std::vector<NoteSummary> sorted(std::vector<NoteSummary> notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const NoteSummary& a, const NoteSummary& b) {
    const double keyA = sortKey(a);
    const double keyB = sortKey(b);
    if (keyA != keyB) return keyA > keyB;
    // Dates 200, 200 and 100 with ids "a", "b" and "c" give "b", "a", "c".
    return text::canonicalCompare(a.id, b.id) > 0;
  });
  return notes;
}

std::optional<std::string> firstId(const NotesListState& state) {
  const auto* results = std::get_if<NotesListState::Results>(&state.value);
  if (!results || results->ids.empty()) return std::nullopt;
  return results->ids.front();
}

NoteViewState detailState(const NotesListState& list, const std::optional<std::string>& selection,
                          const NoteViewState& detail) {
  const auto* results = std::get_if<NotesListState::Results>(&list.value);
  if (!results) return {NoteViewState::Blank{}};
  if (!selection || selection->empty()) return {NoteViewState::NothingSelected{}};
  const bool listed = std::any_of(results->ids.begin(), results->ids.end(),
                                  [&](const std::string& id) { return text::canonicallyEqual(id, *selection); });
  // The detail store may hold a note that has left the results; its state is passed on only while
  // the selection is listed.
  if (listed) return detail;
  return {NoteViewState::NothingSelected{}};
}

}  // namespace kvz::NotesList
