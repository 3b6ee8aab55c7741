#pragma once
// What the popover's status area shows, derived by MenuState::derive.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Menu/MenuStage.h"
#include "KVZCore/Menu/SilenceWarning.h"
#include "KVZCore/Permissions/FixIt.h"
#include "KVZCore/Permissions/FixItDisplay.h"

namespace kvz {

struct MenuModel {
  MenuStage stage = MenuStage::idle;
  std::optional<std::string> statusTitle;
  std::optional<std::string> statusDetail;
  // The note the open-note button opens, and the button's title.
  std::optional<std::string> openableNoteId;
  std::optional<std::string> openNoteLabel;
  bool showsRetry = false;
  std::vector<FixIt> fixIts;
  std::optional<SilenceWarning> silenceWarning;
  std::string recordButtonTitle;
  bool isStopButton = false;
  // Shown in place of an empty recent-notes list.
  std::optional<std::string> recentNotesEmptyText;
  // The ready note cannot be announced by a notification, so the popover must lead to it.
  bool needsInAppNoteFallback = false;
  // Signed out while recording: the recording stage stays and offers a sign-in in a line of its own.
  bool signInWhileRecording = false;

  // The first fix-it as a card plus the count of the others.
  FixItDisplay fixItDisplay() const { return FixItDisplay(fixIts); }

  friend bool operator==(const MenuModel&, const MenuModel&) = default;
};

}  // namespace kvz
