#pragma once
// Expands one calendar item into its instances inside a window, in UTC seconds. Our own rules
// rather than the library's, which on some releases misses events in other zones and shows a
// moved instance at its old slot as well. GLib only: never include this beside Qt headers.
#include <functional>
#include <string>
#include <vector>

#include <libecal/libecal.h>

#include "Detection/CalendarEvent.h"

namespace welm::eds_expansion {

// The zone a TZID names (the calendar's own definition, else the built-in table); null when
// unknown, which reads the time as local.
using ZoneResolver = std::function<ICalTimezone*(const char* tzid)>;

// `components` (ECalComponent) are one item's master and detached instances. Instances that
// overlap [from, to) come back in start order, each with `id`.
std::vector<CalendarEvent> expand(const std::string& id, GSList* components, double from, double to,
                                  const ZoneResolver& zoneFor);

// Seconds since 1970 of a calendar time: UTC as it is, zoned through `zoneFor`, floating and
// date values in the local zone.
double toUnix(ICalTime* time, const char* tzid, const ZoneResolver& zoneFor);

}  // namespace welm::eds_expansion
