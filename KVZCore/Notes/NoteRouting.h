#pragma once
// Turns requests to show notes into a plan of what the note window and the notes list window show.
// A plain value, kept by NoteRouter on the main thread for the whole run.
#include <cstdint>

#include "KVZCore/Notes/NoteOpenRequest.h"
#include "KVZCore/Notes/NoteWindowPlan.h"

namespace kvz {

struct NoteRouting {
  NoteWindowPlan plan;
  // How often the plan went from no note to a note, and from the list hidden to shown. Nothing
  // reads them; they take part in equality.
  std::int64_t noteWindowOpenings = 0;
  std::int64_t listWindowOpenings = 0;

  // Note requests set the note window's note; list rows select in the list and show it; "all notes"
  // shows the list keeping its selection. A blank id changes nothing, not even a counter. Ids are
  // stored trimmed of white space and line breaks. Open only adds or replaces.
  void open(const NoteOpenRequest& request);

  // The user closed a window; the next request for it counts as a new opening.
  void noteWindowClosed();
  void listWindowClosed();

  friend bool operator==(const NoteRouting&, const NoteRouting&) = default;
};

}  // namespace kvz
