/*
 * Changes the plan according to the kind of request: list rows and "all notes" go to the list
 * window, everything else to the note window. Ids are trimmed and checked for blank before any
 * field or counter is touched.
 */
#include "KVZCore/Notes/NoteRouting.h"

#include <type_traits>

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

void showNote(NoteRouting& router, const std::string& requestedId) {
  std::string id = text::trimmed(requestedId);
  if (id.empty()) return;
  // Must run before the id is stored: with "a" shown, a request for "b" replaces it and counts no
  // opening.
  if (!router.plan.noteId) ++router.noteWindowOpenings;
  router.plan.noteId = std::move(id);
}

void showList(NoteRouting& router) {
  if (!router.plan.showsList) ++router.listWindowOpenings;
  router.plan.showsList = true;
}

}  // namespace

void NoteRouting::open(const NoteOpenRequest& request) {
  std::visit(
      [this](const auto& r) {
        using Case = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<Case, NoteOpenRequest::AllNotes>) {
          showList(*this);
        } else if constexpr (std::is_same_v<Case, NoteOpenRequest::ListRow>) {
          std::string id = text::trimmed(r.noteId);
          if (id.empty()) return;
          showList(*this);
          plan.listSelection = std::move(id);
        } else {
          // A notification, the current job's note and a recent row differ only in their origin.
          showNote(*this, r.noteId);
        }
      },
      request.value);
}

void NoteRouting::noteWindowClosed() { plan.noteId.reset(); }

void NoteRouting::listWindowClosed() {
  plan.showsList = false;
  // Without this, a later "all notes" request would bring back the old selection.
  plan.listSelection.reset();
}

}  // namespace kvz
