#pragma once
// Until the app reads a calendar store, there honestly is none.
#include "Detection/CalendarStoreAvailability.h"

namespace welm {

class NoCalendarStore final : public CalendarStoreAvailability {
 public:
  bool isAvailable() const override { return false; }
};

}  // namespace welm
