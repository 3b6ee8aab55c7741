#pragma once
// The plain facts the popover's status area is derived from, gathered fresh by the hub at each
// draw. A new value is the signed-out, first-run state with nothing pending.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Menu/MeetingJob.h"
#include "KVZCore/Permissions/Permissions.h"

namespace kvz {

struct MenuInputs {
  bool onboardingComplete = false;
  bool signedIn = false;
  bool isRecording = false;
  // For the view only; the model never reads it.
  double elapsedSeconds = 0;
  // Seconds since the level was last above the silence threshold; 0 when not recording.
  double micSilentSeconds = 0;
  double systemSilentSeconds = 0;
  std::optional<MeetingJob> job;
  Permissions permissions;
  int queuedCount = 0;
  // The last failure code of each pending upload, absent where it has none, in list order.
  std::vector<std::optional<std::string>> queueFailureTags;
  bool isUploadingNow = false;
  int recentNoteCount = 0;
  // The last load of the recent notes failed (none could be shown, which is not "no notes yet").
  bool recentNotesFailed = false;
  // Carried for the views; the model never reads them.
  std::optional<double> remainingMinutes;
  std::optional<std::string> updateVersionAvailable;
  // The capture engine's system-audio error for the running recording.
  std::optional<std::string> systemAudioError;

  friend bool operator==(const MenuInputs&, const MenuInputs&) = default;
};

}  // namespace kvz
