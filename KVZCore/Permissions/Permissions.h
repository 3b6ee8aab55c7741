#pragma once
// One snapshot of the four grants. A new value has nothing read yet: all unknown, calendar prompts off.
#include "KVZCore/Permissions/MacPermission.h"

namespace kvz {

struct MacPermissions {
  MacPermission microphone = MacPermission::unknown;
  // Observed at the start of a recording, never asked directly.
  MacPermission systemAudio = MacPermission::unknown;
  MacPermission notifications = MacPermission::unknown;
  MacPermission calendar = MacPermission::unknown;
  // Calendar meeting prompts are on; a denied calendar matters only then.
  bool calendarWanted = false;

  friend bool operator==(const MacPermissions&, const MacPermissions&) = default;
};

}  // namespace kvz
