#pragma once
// What the two note windows should show. NoteRouter compares plans to tell whether a request
// changed anything.
#include <optional>
#include <string>

namespace kvz {

struct NoteWindowPlan {
  std::optional<std::string> noteId;         // the note window's note; none: the window is not shown
  bool showsList = false;                    // whether the notes list window is shown
  std::optional<std::string> listSelection;  // the note selected in the list; none: no selection asked

  friend bool operator==(const NoteWindowPlan&, const NoteWindowPlan&) = default;
};

}  // namespace kvz
