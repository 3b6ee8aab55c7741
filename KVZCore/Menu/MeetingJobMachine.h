#pragma once
// The reducer of the menu's meeting job. It alone decides which events apply in which state; an
// event that does not fit is ignored, never an error. Main thread only, like its owner, the hub.
#include <optional>
#include <utility>

#include "KVZCore/Menu/MacMeetingJob.h"
#include "KVZCore/Menu/MacMeetingJobEvent.h"

namespace kvz {

struct MacMeetingJobMachine {
  explicit MacMeetingJobMachine(std::optional<MacMeetingJob> initialJob = std::nullopt) : job(std::move(initialJob)) {}

  // Applies one event to `job`.
  void handle(const MacMeetingJobEvent& event);

  friend bool operator==(const MacMeetingJobMachine&, const MacMeetingJobMachine&) = default;

  // Absent: no job, the menu is idle.
  std::optional<MacMeetingJob> job;
};

}  // namespace kvz
