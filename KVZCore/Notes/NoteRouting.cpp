#include "KVZCore/Notes/MacNoteRouter.h"

#include <type_traits>

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

void showNote(MacNoteRouter& router, const std::string& requestedId) {
  std::string id = text::trimmed(requestedId);
  if (id.empty()) return;
  if (!router.plan.noteId) ++router.noteWindowOpenings;
  router.plan.noteId = std::move(id);
}

void showList(MacNoteRouter& router) {
  if (!router.plan.showsList) ++router.listWindowOpenings;
  router.plan.showsList = true;
}

}  // namespace

void MacNoteRouter::open(const MacNoteOpenRequest& request) {
  std::visit(
      [this](const auto& r) {
        using Case = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<Case, MacNoteOpenRequest::AllNotes>) {
          showList(*this);
        } else if constexpr (std::is_same_v<Case, MacNoteOpenRequest::ListRow>) {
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

void MacNoteRouter::noteWindowClosed() { plan.noteId.reset(); }

void MacNoteRouter::listWindowClosed() {
  plan.showsList = false;
  plan.listSelection.reset();
}

}  // namespace kvz
