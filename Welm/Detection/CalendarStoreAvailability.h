#pragma once
// Whether the desktop's calendar store can be reached. Main thread; returns at once.
namespace welm {

class CalendarStoreAvailability {
 public:
  virtual ~CalendarStoreAvailability() = default;
  virtual bool isAvailable() const = 0;
};

}  // namespace welm
