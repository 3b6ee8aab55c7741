#pragma once
// What a note view shows: the note store's state of one note, and the list window's detail pane.
#include <optional>
#include <string>
#include <variant>

#include "KVZCore/Wire/NoteDetail.h"

namespace kvz {

struct NoteViewState {
  // The backend is still writing the note, at this stage when it named one.
  struct Processing {
    std::optional<std::string> stage;
    friend bool operator==(const Processing&, const Processing&) = default;
  };
  // The note; equal only when every field of the two notes is equal.
  struct Loaded {
    NoteDetail note;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  // The failure text with a retry button; trimmed and never empty when NoteLoad made it.
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // Waiting for the backend; also the note store's initial state.
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  // The list window's hint to pick a note.
  struct NothingSelected {
    friend bool operator==(const NothingSelected&, const NothingSelected&) = default;
  };
  // Nothing at all.
  struct Blank {
    friend bool operator==(const Blank&, const Blank&) = default;
  };

  std::variant<Processing, Loaded, Failed, Loading, NothingSelected, Blank> value;

  friend bool operator==(const NoteViewState&, const NoteViewState&) = default;
};

}  // namespace kvz
