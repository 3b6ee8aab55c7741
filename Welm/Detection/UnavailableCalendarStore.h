#pragma once
// No calendar store on this desktop: every read fails at once.
#include "Detection/CalendarStore.h"

namespace welm {

class UnavailableCalendarStore final : public CalendarStore {
  Q_OBJECT

 public:
  using CalendarStore::CalendarStore;
  void readEvents(double, double, Completion done) override { done(std::nullopt); }
};

}  // namespace welm
