#pragma once
// Everything the notes-list window shows, as a plain value, plus the actions of its controls: the
// list state and rows, the search text, the selection and the note beside the list.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Notes/NotesListState.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "Notes/NoteDetailSnapshot.h"

namespace welm {

class NotesListStore;

struct NotesListSnapshot {
  kvz::NotesListState state{kvz::NotesListState::Loading{}};
  std::vector<kvz::NoteSummary> rows;
  std::string query;
  std::optional<std::string> selection;
  NoteDetailSnapshot detail;
  std::function<void(const std::string& query)> onQuery = [](const std::string&) {};
  std::function<void(const std::string& noteId)> onSelect = [](const std::string&) {};
  std::function<void()> onRetry = [] {};

  // The store's values now; the note beside the list is the store's detail, embedded, in the state
  // the list allows. The actions do nothing once the store is gone.
  static NotesListSnapshot of(NotesListStore& store, std::function<void(const std::string&)> onSelect,
                              std::function<void()> onOpenInWeb);
};

}  // namespace welm
