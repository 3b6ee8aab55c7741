/*
 * Copies a store's current values into a snapshot and gives it actions that reach back to that
 * store. The values stay as they were at the call, while the actions look at the store when they
 * run. They hold it through a QPointer, which turns null once the store is destroyed.
 */
#include "Notes/NoteDetailSnapshot.h"

#include <QPointer>

#include "KVZCore/Notes/SpeakerNaming.h"
#include "Notes/NoteStore.h"

namespace welm {

NoteDetailSnapshot NoteDetailSnapshot::of(NoteStore& store, bool embedded, std::function<void()> onClose,
                                          std::function<void()> onOpenInWeb) {
  NoteDetailSnapshot s;
  s.state = store.state();
  s.turns = store.turns();
  s.transcriptLoading = store.transcriptLoading();
  s.recordedAt = store.recordedAt();
  s.notice = store.notice();
  s.renameTarget = store.renameTarget();
  s.renameDraft = store.renameDraft();
  s.renameSaving = store.renameSaving();
  s.embedded = embedded;
  s.onClose = std::move(onClose);
  s.onOpenInWeb = std::move(onOpenInWeb);

  const QPointer<NoteStore> weak(&store);
  s.onRetry = [weak] {
    // Also needs a note id, so a retry with no note chosen does nothing.
    if (weak && weak->noteId()) weak->retry();
  };
  s.onCopyMarkdown = [weak] {
    if (weak) weak->copyMarkdown();
  };
  s.onCopyText = [weak] {
    if (weak) weak->copyText();
  };
  s.onToggleActionItem = [weak](const std::string& itemId, bool checked) {
    if (weak) weak->toggleActionItem(itemId, checked);
  };
  s.onStartRename = [weak](const std::string& label) {
    if (!weak) return;
    const auto* loaded = std::get_if<kvz::NoteViewState::Loaded>(&weak->state().value);
    if (loaded == nullptr) return;
    // Read before the first write: each write publishes and may run observers.
    std::string name = kvz::SpeakerNaming::displayName(loaded->note, label).value_or(std::string());
    weak->setRenameTarget(label);
    // Checked again because an observer of the first write may have destroyed the store.
    // Cancelling a rename below does the same.
    if (weak) weak->setRenameDraft(std::move(name));
  };
  s.onRenameDraft = [weak](const std::string& text) {
    if (weak) weak->setRenameDraft(text);
  };
  s.onCommitRename = [weak] {
    if (weak) weak->commitRename();
  };
  s.onCancelRename = [weak] {
    if (!weak) return;
    weak->setRenameTarget(std::nullopt);
    if (weak) weak->setRenameDraft(std::string());
  };
  return s;
}

}  // namespace welm
