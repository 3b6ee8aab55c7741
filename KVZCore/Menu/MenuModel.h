#pragma once
// What the popover's status area shows, derived by MacMenuState::derive.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Menu/MacMenuStage.h"
#include "KVZCore/Menu/MacSilenceWarning.h"
#include "KVZCore/Permissions/MacFixIt.h"
#include "KVZCore/Permissions/MacFixItDisplay.h"

namespace kvz {

struct MacMenuModel {
  MacMenuStage stage = MacMenuStage::idle;
  std::optional<std::string> statusTitle;
  std::optional<std::string> statusDetail;
  // The note the open-note button opens, and the button's title.
  std::optional<std::string> openableNoteId;
  std::optional<std::string> openNoteLabel;
  bool showsRetry = false;
  std::vector<MacFixIt> fixIts;
  std::optional<MacSilenceWarning> silenceWarning;
  std::string recordButtonTitle;
  bool isStopButton = false;
  // Shown in place of an empty recent-notes list.
  std::optional<std::string> recentNotesEmptyText;
  // The ready note cannot be announced by a notification, so the popover must lead to it.
  bool needsInAppNoteFallback = false;

  // The first fix-it as a card plus the count of the others.
  MacFixItDisplay fixItDisplay() const { return MacFixItDisplay(fixIts); }

  friend bool operator==(const MacMenuModel&, const MacMenuModel&) = default;
};

}  // namespace kvz
