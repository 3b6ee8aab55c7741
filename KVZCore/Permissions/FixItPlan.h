#pragma once
// Which fix-its the grants call for, in the order the user should see them.
#include <vector>

#include "KVZCore/Permissions/FixIt.h"
#include "KVZCore/Permissions/Permissions.h"

namespace kvz::FixItPlan {

// Microphone (the missing sound server instead, when that is why), system audio, then notifications (denied, else not yet asked), then the calendar
// when it is denied and calendar prompts are wanted. Unknown states never call for a fix-it.
std::vector<FixIt> fixIts(const Permissions& permissions);

}  // namespace kvz::FixItPlan
