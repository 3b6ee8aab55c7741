#pragma once
// A calendar store a test switches on and off; none until it does.
#include "Detection/CalendarStoreAvailability.h"

namespace welm::test {

class FakeCalendarStoreAvailability final : public CalendarStoreAvailability {
 public:
  bool isAvailable() const override { return available; }
  bool available = false;
};

}  // namespace welm::test
