#pragma once
// Rules that turn the outcome of a note fetch into the state a note view shows.
#include <optional>
#include <string>

#include "KVZCore/Notes/NoteFetch.h"
#include "KVZCore/Notes/NoteViewState.h"

namespace kvz::NoteLoad {

// A note loads; a processing recording keeps its stage; a failure keeps its trimmed message or
// falls back to the generic text; a missing note fails with the not-found text.
NoteViewState state(const NoteFetch& fetch);

struct ProcessingCopy {
  std::string title;
  std::string detail;
  friend bool operator==(const ProcessingCopy&, const ProcessingCopy&) = default;
};

// The fixed title, and the stage's text when the menu has one, else the processing hint.
ProcessingCopy processingCopy(const std::optional<std::string>& stage);

// Seconds until a view in this state is fetched again: 5 while processing, else none.
std::optional<double> refreshInterval(const NoteViewState& state);

}  // namespace kvz::NoteLoad
