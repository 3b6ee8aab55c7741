#pragma once
// The render mode's note fixtures: JSON texts in the backend's wire keys, decoded by the wire codec
// the application uses, so a change of the wire models shows in the pictures.
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "KVZCore/Wire/SpeakerTurn.h"

namespace welm::NoteShotFixtures {

extern const std::string_view sampleNoteJSON;
extern const std::string_view sampleShortNoteJSON;
extern const std::string_view sampleTranscriptJSON;
extern const std::string_view sampleNoteRowsJSON;

// Decoded; a fixture that does not decode ends the program with a message naming it.
kvz::NoteDetail sampleNote();
kvz::NoteDetail shortNote();
std::vector<kvz::SpeakerTurn> sampleTranscript();
std::vector<kvz::NoteSummary> sampleNoteRows();

// The Korean name typed into the rename shot's editor.
inline constexpr std::string_view renameDraftName = "박서연";

}  // namespace welm::NoteShotFixtures
