#pragma once
// The render mode's pictures of the note window (nine) and the notes-list window (four), drawn from
// snapshots of the decoded fixtures: no store, no client and no request.
#include <vector>

#include "Notes/NoteDetailSnapshot.h"
#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> noteShots();

// The note-window shots' base snapshot: the sample note loaded with its transcript.
NoteDetailSnapshot sampleNoteSnapshot();

}  // namespace welm
