#pragma once
// The outcome of one attempt to fetch a note.
#include <optional>
#include <string>
#include <variant>

#include "KVZCore/Wire/NoteDetail.h"

namespace kvz {

struct NoteFetch {
  // The note was read.
  struct Note {
    NoteDetail note;
    friend bool operator==(const Note&, const Note&) = default;
  };
  // No note yet: its recording is still being processed, at the backend's stage when it named one.
  struct StillProcessing {
    std::optional<std::string> stage;
    friend bool operator==(const StillProcessing&, const StillProcessing&) = default;
  };
  // The fetch failed; the text describes the error.
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // No such note and no recording being processed under that id.
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };

  std::variant<Note, StillProcessing, Failed, NotFound> value;

  friend bool operator==(const NoteFetch&, const NoteFetch&) = default;
};

}  // namespace kvz
