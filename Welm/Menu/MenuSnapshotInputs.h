#pragma once
// The live values a menu snapshot is made from, gathered by whoever owns the controllers (the
// hub, or a render fixture). Plain data: reading it changes nothing.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Detection/MeetingPlatform.h"
#include "KVZCore/Menu/MenuInputs.h"
#include "KVZCore/Wire/NoteSummary.h"

namespace welm {

struct MenuSnapshotInputs {
  // The menu model's facts; also the source of the elapsed time, the recording flag, the job and
  // the remaining minutes (present only once the account view is loaded).
  kvz::MenuInputs menu;
  float micLevel = 0;
  float systemLevel = 0;
  std::string accountLabel;
  // The platform of the calendar meeting happening now, if any.
  std::optional<kvz::MeetingPlatform> currentMeetingPlatform;
  std::vector<kvz::NoteSummary> recentNotes;
  // Duration in seconds of a recording made or recovered in this run.
  std::optional<double> lastRecordingDuration;
  // The joined file of the last recording exists.
  bool hasLastRecordingFile = false;
  std::string versionText;
  std::optional<std::string> availableVersion;
  // The update card's progress line while an accepted update runs.
  std::optional<std::string> updateProgress;
  bool canCheckForUpdates = true;
  std::optional<std::string> flash;
  bool captionsSupported = false;
  bool captionPanelVisible = false;
};

}  // namespace welm
