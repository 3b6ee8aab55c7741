#pragma once
// One calendar event that carries a meeting link.
#include <string>

#include "KVZCore/Detection/MeetingPlatform.h"

namespace kvz {

struct MeetingEvent {
  std::string id;       // the calendar's identifier of the event
  std::string title;    // empty when the event has none
  double startsAt = 0;  // seconds since 1970
  double endsAt = 0;
  MeetingPlatform platform = MeetingPlatform::meet;

  // id + "@" + the start's whole seconds (truncated toward zero): a moved event is new again.
  std::string key() const;

  friend bool operator==(const MeetingEvent&, const MeetingEvent&) = default;
};

}  // namespace kvz
