#pragma once
// Everything the popover shows, as one plain value: the menu model, the live values around it and
// the actions its controls run. MenuBody draws only from this; an empty action does nothing.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Menu/MenuModel.h"
#include "KVZCore/Permissions/FixIt.h"
#include "KVZCore/Wire/NoteSummary.h"

namespace welm {

struct MenuSnapshot {
  kvz::MenuModel model;
  QString elapsedText;
  bool isRecording = false;
  float micLevel = 0;
  float systemLevel = 0;
  bool signedIn = false;
  QString accountText;
  std::optional<QString> minutesText;
  std::optional<QString> currentMeetingLabel;
  std::vector<kvz::NoteSummary> recentNotes;
  QString lastRecordingLabel;
  bool hasLastRecording = false;
  QString versionText;
  std::optional<QString> availableVersion;
  // While an accepted update downloads, waits or installs: the card's line, without its button.
  std::optional<QString> updateProgress;
  bool canCheckForUpdates = true;
  // The current job's upload fraction while it is being sent, once known.
  std::optional<double> uploadFraction;
  bool isQuotaBlocked = false;
  std::optional<QString> flash;
  bool captionsSupported = false;
  bool captionPanelVisible = false;

  std::function<void()> onToggleRecord;
  std::function<void()> onSignIn;
  std::function<void()> onOnboarding;
  std::function<void()> onOpenNote;
  std::function<void(const std::string& noteId)> onOpenRecentNote;
  std::function<void()> onOpenAllNotes;
  // The popover opened: what failed to load may load now.
  std::function<void()> onShown;
  std::function<void()> onToggleCaptions;
  std::function<void()> onRetry;
  std::function<void()> onDismissJob;
  std::function<void()> onDismissFlash;
  std::function<void(kvz::FixIt fixIt)> onFix;
  // Whether the fix-it's button can do anything here; unset: it can.
  std::function<bool(kvz::FixIt fixIt)> canFix;
  std::function<void()> onOpenAllPermissions;
  std::function<void()> onRevealRecording;
  std::function<void()> onCheckUpdates;
  std::function<void()> onOpenSettings;
  std::function<void()> onSubscriptionHelp;
  std::function<void()> onQuit;
};

}  // namespace welm
