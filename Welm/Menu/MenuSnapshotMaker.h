#pragma once
// The rule that turns the live values into the popover's snapshot. Its actions are left empty for
// the caller to bind.
#include "Menu/MenuSnapshot.h"
#include "Menu/MenuSnapshotInputs.h"

namespace welm {

MenuSnapshot makeMenuSnapshot(const MenuSnapshotInputs& inputs);

// "지금 <service> 회의가 있어요".
QString currentMeetingLabel(kvz::MeetingPlatform platform);
// The fraction while the job is being sent; absent for any other job or none.
std::optional<double> uploadFraction(const std::optional<kvz::MeetingJob>& job);
// A queued job held back by billing ("quota_exceeded" or "workspace_past_due", exactly).
bool isQuotaBlocked(const std::optional<kvz::MeetingJob>& job);

}  // namespace welm
