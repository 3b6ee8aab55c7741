#pragma once
// The desktop's calendar, read asynchronously. Main thread, except where a member says otherwise.
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

#include "Detection/CalendarEvent.h"

namespace welm {

class CalendarStore : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // None: the read failed or timed out.
  using Answer = std::optional<std::vector<CalendarEvent>>;
  // Called exactly once, on any thread.
  using Completion = std::function<void(Answer)>;

  // The events of all calendars that overlap [from, to) (seconds since 1970), in the store's order.
  virtual void readEvents(double from, double to, Completion done) = 0;

 signals:
  // Something in the calendars changed (main thread).
  void storeChanged();
};

}  // namespace welm
