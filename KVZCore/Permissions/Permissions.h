#pragma once
// One snapshot of the four grants. A new value has nothing read yet: all unknown, calendar prompts off.
#include "KVZCore/Permissions/Permission.h"

namespace kvz {

struct Permissions {
  Permission microphone = Permission::unknown;
  // Observed at the start of a recording, never asked directly.
  Permission systemAudio = Permission::unknown;
  Permission notifications = Permission::unknown;
  Permission calendar = Permission::unknown;
  // Calendar meeting prompts are on; a denied calendar matters only then.
  bool calendarWanted = false;
  // The microphone reads as denied because no sound server answers, not because of a setting.
  bool soundServerMissing = false;

  friend bool operator==(const Permissions&, const Permissions&) = default;
};

}  // namespace kvz
