#pragma once
// The reducer of the menu's meeting job. It alone decides which events apply in which state; an
// event that does not fit is ignored, never an error. Main thread only, like its owner, the hub.
#include <optional>
#include <utility>

#include "KVZCore/Menu/MeetingJob.h"
#include "KVZCore/Menu/MeetingJobEvent.h"

namespace kvz {

struct MeetingJobMachine {
  explicit MeetingJobMachine(std::optional<MeetingJob> initialJob = std::nullopt) : job(std::move(initialJob)) {}

  // Applies one event to `job`.
  void handle(const MeetingJobEvent& event);

  friend bool operator==(const MeetingJobMachine&, const MeetingJobMachine&) = default;

  // Absent: no job, the menu is idle.
  std::optional<MeetingJob> job;
};

}  // namespace kvz
