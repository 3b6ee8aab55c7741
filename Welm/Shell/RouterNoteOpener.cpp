/*
 * Turns the hub's note requests into calls on the note router it owns, and passes the router's two
 * signals on as its own.
 */
#include "Shell/RouterNoteOpener.h"

#include <type_traits>

#include "Notes/NoteRouter.h"
#include "Notes/NoteWindow.h"

namespace welm {

RouterNoteOpener::RouterNoteOpener(APIClient& api, QObject* parent)
    : NoteOpener(parent), router_(std::make_unique<NoteRouter>(api)) {
  connect(router_.get(), &NoteRouter::changed, this, &NoteOpener::changed);
  connect(router_.get(), &NoteRouter::notesLoaded, this, &NoteOpener::notesLoaded);
}

// Defined here because deleting the router through unique_ptr needs its full type, which the
// header only forward-declares.
RouterNoteOpener::~RouterNoteOpener() = default;

void RouterNoteOpener::open(const kvz::NoteOpenRequest& request) {
  std::visit(
      [this](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, kvz::NoteOpenRequest::AllNotes>) {
          router_->allNotes();
        } else {
          router_->open(value.noteId);
        }
      },
      request.value);
}

}  // namespace welm
