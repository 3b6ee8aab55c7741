/*
 * Turns the components of one calendar item into the events that overlap a time window. `expand`
 * first handles the detached instances, which carry their own times, and notes the slots they
 * replace. It then lists the master's occurrences and leaves out the excluded and replaced ones.
 * Slots are matched by equal start in seconds, so recurrence ids, exception dates and occurrences
 * must all be converted by `toUnix` with the same resolver.
 */
#include "Detection/EdsEventExpansion.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

namespace welm::eds_expansion {

namespace {

// A guard against rules that never end inside the window (a daily rule since 1900).
constexpr int kMaxIterations = 200000;

// What the libraries hand over with "transfer full": a string freed with g_free, an object (libical's
// wrappers are GObjects) released with g_object_unref.
struct FreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, FreeText>;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// Owns a date-time and frees it at the end of the scope. What `time()` and `tzid()` return belongs
// to it and must not be used longer. A null value makes both null, so callers need to test only
// `time()`.
struct DateTime {
  ECalComponentDateTime* value = nullptr;
  explicit DateTime(ECalComponentDateTime* v) : value(v) {}
  ~DateTime() {
    if (value) e_cal_component_datetime_free(value);
  }
  DateTime(const DateTime&) = delete;
  DateTime& operator=(const DateTime&) = delete;
  ICalTime* time() const { return value ? e_cal_component_datetime_get_value(value) : nullptr; }
  const char* tzid() const { return value ? e_cal_component_datetime_get_tzid(value) : nullptr; }
};

// Takes over the string and frees it after copying. Null becomes none, but an empty string stays a
// value, which is why `meetingLink` tests for both.
std::optional<std::string> takeString(gchar* given) {
  const OwnedText owned(given);
  if (!owned) return std::nullopt;
  return std::string(owned.get());
}

std::optional<std::string> textValue(ECalComponentText* text) {
  if (!text) return std::nullopt;
  const char* value = e_cal_component_text_get_value(text);
  // Copied before the free below, since `value` points into `text`.
  std::optional<std::string> result = value ? std::optional<std::string>(value) : std::nullopt;
  e_cal_component_text_free(text);
  return result;
}

std::optional<std::string> description(ECalComponent* component) {
  GSList* texts = e_cal_component_get_descriptions(component);
  std::optional<std::string> result;
  // Only the first description is used, but the whole list is freed. An empty list is null, which
  // the free accepts.
  if (texts && texts->data) {
    const char* value = e_cal_component_text_get_value(static_cast<ECalComponentText*>(texts->data));
    if (value) result = value;
  }
  g_slist_free_full(texts, reinterpret_cast<GDestroyNotify>(e_cal_component_text_free));
  return result;
}

// URL, else the first conference address.
std::optional<std::string> meetingLink(ECalComponent* component) {
  if (std::optional<std::string> url = takeString(e_cal_component_get_url(component)); url && !url->empty()) {
    return url;
  }
  // Borrowed from the component, so it is not put into an owner.
  ICalComponent* ical = e_cal_component_get_icalcomponent(component);
  for (Owned<ICalProperty> property(i_cal_component_get_first_property(ical, I_CAL_ANY_PROPERTY)); property;
       property.reset(i_cal_component_get_next_property(ical, I_CAL_ANY_PROPERTY))) {
    // Comparing names in one walk finds both properties in the order the item holds them. An empty
    // value does not end the search.
    const OwnedText name(i_cal_property_get_property_name(property.get()));
    if (!name || (g_ascii_strcasecmp(name.get(), "CONFERENCE") != 0 &&
                  g_ascii_strcasecmp(name.get(), "X-GOOGLE-CONFERENCE") != 0)) {
      continue;
    }
    if (std::optional<std::string> link = takeString(i_cal_property_get_value_as_string(property.get()));
        link && !link->empty()) {
      return link;
    }
  }
  return std::nullopt;
}

// Reads the fields as wall time in the computer's own zone; a date stands for its midnight. `tm`
// counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
double localUnix(ICalTime* time) {
  std::tm fields{};
  fields.tm_year = i_cal_time_get_year(time) - 1900;
  fields.tm_mon = i_cal_time_get_month(time) - 1;
  fields.tm_mday = i_cal_time_get_day(time);
  if (!i_cal_time_is_date(time)) {
    fields.tm_hour = i_cal_time_get_hour(time);
    fields.tm_min = i_cal_time_get_minute(time);
    fields.tm_sec = i_cal_time_get_second(time);
  }
  // Lets `mktime` work out whether summer time applies on that day.
  fields.tm_isdst = -1;
  return static_cast<double>(std::mktime(&fields));
}

// The instance's length: DTEND, else DURATION, else a day for a date and nothing for a time.
double lengthOf(ECalComponent* component, double start, const ZoneResolver& zoneFor, bool allDay) {
  DateTime end(e_cal_component_get_dtend(component));
  // An end before the start counts as length 0. The difference is in real seconds, so an all-day
  // event on a day that loses an hour to summer time lasts 82800 s, not 86400.
  if (end.time() && !i_cal_time_is_null_time(end.time())) return std::max(0.0, toUnix(end.time(), end.tzid(), zoneFor) - start);
  ICalComponent* ical = e_cal_component_get_icalcomponent(component);
  // The property is looked for first, so that an item without DURATION reaches the default below.
  if (const Owned<ICalProperty> property(i_cal_component_get_first_property(ical, I_CAL_DURATION_PROPERTY)); property) {
    const Owned<ICalDuration> duration(i_cal_component_get_duration(ical));
    return std::max(0.0, duration ? static_cast<double>(i_cal_duration_as_int(duration.get())) : 0.0);
  }
  return allDay ? 86400.0 : 0.0;
}

// Fills in what does not depend on the time of an occurrence; the callers set `allDay`, and
// `addIfOverlapping` sets start and end. All occurrences of a series carry the same id and are
// told apart by their start.
CalendarEvent describe(const std::string& id, ECalComponent* component) {
  CalendarEvent event;
  event.id = id;
  event.itemId = id;
  event.title = textValue(e_cal_component_get_summary(component));
  event.location = takeString(e_cal_component_get_location(component));
  event.notes = description(component);
  event.url = meetingLink(component);
  return event;
}

// The slot in the series that this instance stands for, not the time it was moved to. `expand`
// uses it to drop the master's occurrence in that slot.
std::optional<double> recurrenceId(ECalComponent* component, const ZoneResolver& zoneFor) {
  ECalComponentRange* range = e_cal_component_get_recurid(component);
  if (!range) return std::nullopt;
  std::optional<double> when;
  if (ECalComponentDateTime* value = e_cal_component_range_get_datetime(range)) {
    ICalTime* time = e_cal_component_datetime_get_value(value);
    // `time` belongs to the range, so it is converted before the range is freed.
    if (time && !i_cal_time_is_null_time(time)) when = toUnix(time, e_cal_component_datetime_get_tzid(value), zoneFor);
  }
  e_cal_component_range_free(range);
  return when;
}

// Converting to seconds lets an exception written in another zone match the same moment. The
// values are whole seconds, so comparing the doubles for equality is exact.
std::set<double> exceptionDates(ECalComponent* component, const ZoneResolver& zoneFor) {
  std::set<double> dates;
  GSList* list = e_cal_component_get_exdates(component);
  for (GSList* item = list; item; item = item->next) {
    auto* value = static_cast<ECalComponentDateTime*>(item->data);
    ICalTime* time = e_cal_component_datetime_get_value(value);
    if (time) dates.insert(toUnix(time, e_cal_component_datetime_get_tzid(value), zoneFor));
  }
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(e_cal_component_datetime_free));
  return dates;
}

// One slot of a series, in seconds. Length and `allDay` are kept per slot because a recurrence
// date can differ from its master in both.
struct Occurrence {
  double start;
  double length;
  bool allDay;
};

// The TZID parameter of a property; empty when it has none.
std::string tzidOf(ICalProperty* property) {
  const Owned<ICalParameter> parameter(i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER));
  if (!parameter) return {};
  const char* tzid = i_cal_parameter_get_tzid(parameter.get());
  // Returned as a copy, because the parameter that holds the text is released here.
  return tzid ? tzid : "";
}

// One RDATE value: a date or a time lasts as long as the master, a period as long as itself.
std::optional<Occurrence> recurrenceDate(ICalProperty* property, const Occurrence& master, const ZoneResolver& zoneFor) {
  const std::string tzid = tzidOf(property);
  // Points into `tzid`, which must therefore live until the last conversion below.
  const char* zone = tzid.empty() ? nullptr : tzid.c_str();
  const Owned<ICalDatetimeperiod> value(i_cal_property_get_rdate(property));
  if (!value) return std::nullopt;
  // The period is tried first; a null one means the value is a plain date or time. A period from
  // 10:00 to 11:30 gives 5400 s, one with a duration takes that, and one with neither gets length
  // 0.
  if (const Owned<ICalPeriod> period(i_cal_datetimeperiod_get_period(value.get()));
      period && !i_cal_period_is_null_period(period.get())) {
    const Owned<ICalTime> start(i_cal_period_get_start(period.get()));
    const Owned<ICalTime> end(i_cal_period_get_end(period.get()));
    if (!start || i_cal_time_is_null_time(start.get())) return std::nullopt;
    const double at = toUnix(start.get(), zone, zoneFor);
    double length = 0;
    if (end && !i_cal_time_is_null_time(end.get())) {
      length = toUnix(end.get(), zone, zoneFor) - at;
    } else if (const Owned<ICalDuration> duration(i_cal_period_get_duration(period.get())); duration) {
      length = i_cal_duration_as_int(duration.get());
    }
    return Occurrence{at, std::max(0.0, length), static_cast<bool>(i_cal_time_is_date(start.get()))};
  }
  const Owned<ICalTime> time(i_cal_datetimeperiod_get_time(value.get()));
  if (!time || i_cal_time_is_null_time(time.get())) return std::nullopt;
  // In a series of one-hour meetings a bare date lasts 86400 s; in an all-day series of three days
  // it lasts 259200 s like the others.
  const bool date = i_cal_time_is_date(time.get());
  // A date is a whole day, unless the series itself is made of (possibly longer) days.
  const double length = date && !master.allDay ? 86400.0 : master.length;
  return Occurrence{toUnix(time.get(), zone, zoneFor), length, date || master.allDay};
}

// The master's occurrences that start before `to`: its own start, its recurrence dates and what
// its rules give in its own wall time. One start counts once (a recurrence date before a rule's).
std::vector<Occurrence> occurrences(ECalComponent* master, ICalTime* start, const char* tzid, const Occurrence& first,
                                    double to, const ZoneResolver& zoneFor) {
  std::vector<Occurrence> found;
  // Without rules, nothing but the line below would add the master's own start. It is not checked
  // against `to` there; `addIfOverlapping` drops it if it is too late.
  const bool ruled = e_cal_component_has_rrules(master);
  // The rules' iterator gives the start itself.
  if (!ruled) found.push_back(first);
  ICalComponent* ical = e_cal_component_get_icalcomponent(master);
  for (Owned<ICalProperty> property(i_cal_component_get_first_property(ical, I_CAL_RDATE_PROPERTY)); property;
       property.reset(i_cal_component_get_next_property(ical, I_CAL_RDATE_PROPERTY))) {
    if (std::optional<Occurrence> date = recurrenceDate(property.get(), first, zoneFor); date && date->start < to) {
      found.push_back(*date);
    }
  }
  GSList* rules = ruled ? e_cal_component_get_rrules(master) : nullptr;
  for (GSList* item = rules; item; item = item->next) {
    const Owned<ICalRecurIterator> iterator(i_cal_recur_iterator_new(static_cast<ICalRecurrence*>(item->data), start));
    if (!iterator) continue;
    // The steps count from the start of the series, not of the window, and each rule has its own
    // count. For a daily rule 200000 steps cover about 547 years.
    for (int step = 0; step < kMaxIterations; ++step) {
      const Owned<ICalTime> next(i_cal_recur_iterator_next(iterator.get()));
      if (!next || i_cal_time_is_null_time(next.get())) break;
      // The iterator steps in wall time and each result is converted by itself, so a weekly 09:00
      // meeting stays at 09:00 over a clock change, although that week has 601200 or 608400 s
      // instead of 604800.
      const double when = toUnix(next.get(), tzid, zoneFor);
      // A rule gives its times in rising order, so the first one at or after `to` ends it. Starts
      // before `from` are kept, as a long occurrence may still reach into the window.
      if (when >= to) break;
      found.push_back(Occurrence{when, first.length, first.allDay});
    }
  }
  g_slist_free_full(rules, g_object_unref);
  // `unique` compares neighbours only and keeps the first, so the sort must come before it and
  // must be stable. Recurrence dates were added before the rules' times: with a date of 5400 s and
  // a rule's 3600 s at the same start, the 5400 s remain.
  std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Occurrence& a, const Occurrence& b) { return a.start == b.start; }),
              found.end());
  return found;
}

void addIfOverlapping(std::vector<CalendarEvent>& out, CalendarEvent event, double start, double length,
                      double from, double to) {
  // Both ends are half-open. For the window [1000, 2000) an event from 400 to 1000 is out. An
  // event of length 0 at 1000 would fail the first test, as 1000 > 1000 is false, so it gets a
  // test of its own and is in; at 2000 it is out.
  const bool overlaps = length > 0 ? (start < to && start + length > from) : (start >= from && start < to);
  if (!overlaps) return;
  event.startsAt = start;
  event.endsAt = start + length;
  out.push_back(std::move(event));
}

}  // namespace

// Tries UTC, then the named zone, then the computer's own zone.
double toUnix(ICalTime* time, const char* tzid, const ZoneResolver& zoneFor) {
  if (i_cal_time_is_utc(time)) return static_cast<double>(i_cal_time_as_timet(time));
  // A date skips its zone, so an all-day event begins at the user's own midnight. A time whose
  // zone the resolver cannot find is read as local time too.
  if (!i_cal_time_is_date(time) && tzid && *tzid) {
    if (ICalTimezone* zone = zoneFor(tzid)) return static_cast<double>(i_cal_time_as_timet_with_zone(time, zone));
  }
  return localUnix(time);
}

// The components stay the caller's and may come in any order. Without a master, only the detached
// instances give events.
std::vector<CalendarEvent> expand(const std::string& id, GSList* components, double from, double to,
                                  const ZoneResolver& zoneFor) {
  ECalComponent* master = nullptr;
  std::vector<ECalComponent*> detached;
  for (GSList* item = components; item; item = item->next) {
    auto* component = static_cast<ECalComponent*>(item->data);
    // The first component that is not an instance becomes the master; later ones are ignored.
    if (e_cal_component_is_instance(component)) {
      detached.push_back(component);
    } else if (!master) {
      master = component;
    }
  }

  std::vector<CalendarEvent> events;
  std::set<double> replaced;
  for (ECalComponent* instance : detached) {
    // Noted before the instance's own time is looked at, so one without a start or moved out of
    // the window still clears its slot. With the window [0, 5000), a meeting moved from 1000 to
    // 9000 shows at neither time.
    if (std::optional<double> when = recurrenceId(instance, zoneFor)) replaced.insert(*when);
    DateTime start(e_cal_component_get_dtstart(instance));
    if (!start.time() || i_cal_time_is_null_time(start.time())) continue;
    const bool allDay = i_cal_time_is_date(start.time());
    const double at = toUnix(start.time(), start.tzid(), zoneFor);
    CalendarEvent event = describe(id, instance);
    event.allDay = allDay;
    addIfOverlapping(events, std::move(event), at, lengthOf(instance, at, zoneFor, allDay), from, to);
  }

  if (master) {
    DateTime start(e_cal_component_get_dtstart(master));
    if (start.time() && !i_cal_time_is_null_time(start.time())) {
      const bool allDay = i_cal_time_is_date(start.time());
      const double at = toUnix(start.time(), start.tzid(), zoneFor);
      const Occurrence first{at, lengthOf(master, at, zoneFor, allDay), allDay};
      // The texts are read once and copied for each occurrence.
      const CalendarEvent base = describe(id, master);
      if (!e_cal_component_has_rrules(master) && !e_cal_component_has_rdates(master)) {
        CalendarEvent event = base;
        event.allDay = allDay;
        addIfOverlapping(events, std::move(event), first.start, first.length, from, to);
      } else {
        // EXDATE removes any instance, a rule's or a recurrence date's.
        const std::set<double> excluded = exceptionDates(master, zoneFor);
        // `from` plays no part in this list, so a long series also gives its past occurrences
        // here; `addIfOverlapping` drops them.
        for (const Occurrence& occurrence : occurrences(master, start.time(), start.tzid(), first, to, zoneFor)) {
          if (excluded.count(occurrence.start) || replaced.count(occurrence.start)) continue;
          CalendarEvent event = base;
          event.allDay = occurrence.allDay;
          addIfOverlapping(events, std::move(event), occurrence.start, occurrence.length, from, to);
        }
      }
    }
  }
  // Detached instances were added first, so the list is not in time order before this. Every event
  // came through `addIfOverlapping`, which sets `startsAt`, so it can be read without a test.
  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return *a.startsAt < *b.startsAt; });
  return events;
}

}  // namespace welm::eds_expansion
