#pragma once
// Everything the note body shows, as a plain value, plus the actions its controls call. Built from
// a NoteStore by the live views and from fixtures by the render mode.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KVZCore/Notes/NoteViewState.h"
#include "KVZCore/Wire/SpeakerTurn.h"

namespace welm {

class NoteStore;

// Runs a snapshot's action from a copy: the action may publish a new snapshot, which replaces the
// one it came from while it still runs.
template <class Action, class... Args>
void runAction(const Action& action, Args&&... args) {
  const Action copy = action;
  copy(std::forward<Args>(args)...);
}

struct NoteDetailSnapshot {
  kvz::NoteViewState state{kvz::NoteViewState::Loading{}};
  std::vector<kvz::SpeakerTurn> turns;
  bool transcriptLoading = false;
  std::optional<std::string> recordedAt;
  std::optional<std::string> notice;
  std::optional<std::string> renameTarget;
  std::string renameDraft;
  bool renameSaving = false;
  // Carried for the host; the body draws the same either way and binds no control to onClose.
  bool embedded = false;
  std::function<void()> onClose = [] {};
  std::function<void()> onRetry = [] {};
  std::function<void()> onCopyMarkdown = [] {};
  std::function<void()> onCopyText = [] {};
  std::function<void()> onOpenInWeb = [] {};
  std::function<void(const std::string& itemId, bool checked)> onToggleActionItem = [](const std::string&, bool) {};
  std::function<void(const std::string& label)> onStartRename = [](const std::string&) {};
  std::function<void(const std::string& text)> onRenameDraft = [](const std::string&) {};
  std::function<void()> onCommitRename = [] {};
  std::function<void()> onCancelRename = [] {};

  // The store's values now, with actions that act on the store when they run (never on the values
  // copied here). The actions do nothing once the store is gone.
  static NoteDetailSnapshot of(NoteStore& store, bool embedded, std::function<void()> onClose,
                               std::function<void()> onOpenInWeb);
};

}  // namespace welm
