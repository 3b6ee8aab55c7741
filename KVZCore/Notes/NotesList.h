#pragma once
// The notes list window's rules: its screen, the order of the notes, the note to select first and
// what the detail pane shows.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Notes/NoteViewState.h"
#include "KVZCore/Notes/NotesListInputs.h"
#include "KVZCore/Notes/NotesListState.h"
#include "KVZCore/Wire/NoteSummary.h"

namespace kvz::NotesList {

// First rule that applies: an error that is not blank; with a query that is not blank, the search
// (loading, no results or the results in server order); else the loaded list in list order, loading
// or empty.
NotesListState state(const NotesListInputs& inputs);

// Newest first by updatedAt, else createdAt, else 0; equal keys put the greater id (compared as
// text) first, so the backend's order never matters.
std::vector<NoteSummary> sorted(std::vector<NoteSummary> notes);

// The first id of results that have one.
std::optional<std::string> firstId(const NotesListState& state);

// Blank unless the list shows results; nothing selected for no selection or one not among the
// results; otherwise the detail store's own state.
NoteViewState detailState(const NotesListState& list, const std::optional<std::string>& selection,
                          const NoteViewState& detail);

}  // namespace kvz::NotesList
