#pragma once
// One event as a calendar store reads it, before the detector decides whether it is a meeting.
#include <optional>
#include <string>

namespace welm {

struct CalendarEvent {
  std::string id;  // the store's identifier of the event; empty when it has none
  std::string itemId;  // the identifier of the calendar item, used when `id` is empty
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;  // the event's URL, else its first conference address
  std::optional<double> startsAt;  // seconds since 1970
  std::optional<double> endsAt;
  bool allDay = false;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

}  // namespace welm
