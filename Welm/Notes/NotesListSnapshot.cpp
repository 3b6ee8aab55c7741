/*
 * Copies what the store holds now into a plain value, and leads its query and retry actions back
 * to the store through a weak pointer.
 */
#include "Notes/NotesListSnapshot.h"

#include <QPointer>

#include "KVZCore/Notes/NotesList.h"
#include "Notes/NotesListStore.h"

namespace welm {

NotesListSnapshot NotesListSnapshot::of(NotesListStore& store, std::function<void(const std::string&)> onSelect,
                                        std::function<void()> onOpenInWeb) {
  NotesListSnapshot s;
  s.state = store.state();
  s.rows = store.rows();
  s.query = store.query();
  s.selection = store.selection();
  s.detail = NoteDetailSnapshot::of(store.detail(), true, [] {}, std::move(onOpenInWeb));
  // Replaces the state that NoteDetailSnapshot::of has just set, so it must follow that call.
  s.detail.state = kvz::NotesList::detailState(s.state, s.selection, store.detail().state());
  const QPointer<NotesListStore> weak(&store);
  s.onQuery = [weak](const std::string& query) {
    if (weak) weak->setQuery(query);
  };
  s.onSelect = std::move(onSelect);
  s.onRetry = [weak] {
    if (weak) weak->load();
  };
  return s;
}

}  // namespace welm
