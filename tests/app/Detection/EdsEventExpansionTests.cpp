// Our own expansion of calendar items, fed components as a calendar program writes them. GLib
// only: this file never includes a Qt header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Detection/EdsEventExpansion.h"
#include "ProcessZone.h"

namespace welm {
namespace {

// "2030-03-05T14:00:00Z" is UTC; without the "Z" it is a wall time in the process's zone.
double at(const std::string& text) {
  // The text has fixed positions: the year starts at 0, the month at 5, the hour at 11. A tm
  // counts years from 1900 and months from 0, so "2030-03" becomes 130 and 2.
  std::tm fields{};
  fields.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  fields.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  fields.tm_mday = std::stoi(text.substr(8, 2));
  fields.tm_hour = std::stoi(text.substr(11, 2));
  fields.tm_min = std::stoi(text.substr(14, 2));
  fields.tm_sec = std::stoi(text.substr(17, 2));
  if (text.back() == 'Z') return static_cast<double>(timegm(&fields));
  // With -1, mktime works out for itself whether summer time holds on that date. The 0 left by the
  // initialiser would claim standard time and put a May morning in Berlin one hour late.
  fields.tm_isdst = -1;
  return static_cast<double>(std::mktime(&fields));
}

using test::ProcessZone;

// Each line in `body` must bring its own CRLF, because END:VEVENT follows directly. The UID is the
// same for every component, which is what ties a RECURRENCE-ID component to its series.
std::string vevent(const std::string& body) {
  return "BEGIN:VEVENT\r\nUID:item\r\nSUMMARY:Standup\r\n" + body + "END:VEVENT\r\n";
}

// Times stay text here, since a text without "Z" means a different second in each zone the test
// runs in.
struct Instance {
  std::string start;
  std::string end;
  bool allDay = false;
};

// Expands `components` between `from` and `to` as (start, end, all day) in seconds.
std::vector<std::tuple<double, double, bool>> expanded(const std::vector<std::string>& components, const char* from,
                                                       const char* to) {
  // Null is GLib's empty list. Appending may return a new head, so the result has to be assigned
  // back.
  GSList* list = nullptr;
  for (const std::string& text : components) {
    ECalComponent* component = e_cal_component_new_from_string(text.c_str());
    // A text that does not parse is reported with its content and kept out of the list, so the
    // rest of the case still runs.
    EXPECT_NE(component, nullptr) << text;
    if (component) list = g_slist_append(list, component);
  }
  // Zones are looked up by name among libical's built-in ones, so a component may use a TZID
  // without carrying its VTIMEZONE.
  const eds_expansion::ZoneResolver zoneFor = [](const char* tzid) { return i_cal_timezone_get_builtin_timezone(tzid); };
  const std::vector<CalendarEvent> events = eds_expansion::expand("source/item", list, at(from), at(to), zoneFor);
  // Drops the one reference held for each component along with the list nodes, once the expansion
  // no longer needs them.
  g_slist_free_full(list, g_object_unref);
  std::vector<std::tuple<double, double, bool>> out;
  for (const CalendarEvent& event : events) {
    EXPECT_EQ(event.id, "source/item");
    EXPECT_EQ(event.title, "Standup");
    // A missing time turns into -1, which equals no expected second in 2030 and so fails the
    // comparison.
    out.emplace_back(event.startsAt.value_or(-1), event.endsAt.value_or(-1), event.allDay);
  }
  return out;
}

TEST(EdsEventExpansion, RecurrenceDatesAddInstancesBesideTheRules) {
  struct Case {
    const char* what;
    std::vector<std::string> components;
    const char* from;
    const char* to;
    std::vector<Instance> instances;
  };
  // New York moves to summer time on 10 March 2030, so 09:00 there is 14:00Z on the 5th but 13:00Z
  // on the 12th. In the case that mixes rules and dates, the weekly rule gives 2, 9 and 16
  // September and the dates add 4, 9 and 11. The 9th counts once, EXDATE takes away the 16th and
  // the 11th, and 2, 4 and 9 remain. In the last case, three hours from 23:00 on 4 November reach
  // 02:00 on the 5th, inside the window.
  const std::vector<Case> cases = {
      {"dates only, in UTC: the start and each date",
       {vevent("DTSTART:20300301T100000Z\r\nDTEND:20300301T103000Z\r\n"
               "RDATE:20300303T100000Z\r\nRDATE:20300304T120000Z\r\n")},
       "2030-03-01T00:00:00Z", "2030-03-10T00:00:00Z",
       {{"2030-03-01T10:00:00Z", "2030-03-01T10:30:00Z"},
        {"2030-03-03T10:00:00Z", "2030-03-03T10:30:00Z"},
        {"2030-03-04T12:00:00Z", "2030-03-04T12:30:00Z"}}},
      {"a list of New York dates across the change to summer time",
       {vevent("DTSTART;TZID=America/New_York:20300305T090000\r\nDTEND;TZID=America/New_York:20300305T093000\r\n"
               "RDATE;TZID=America/New_York:20300312T090000,20300319T090000\r\n")},
       "2030-03-01T00:00:00Z", "2030-03-31T00:00:00Z",
       {{"2030-03-05T14:00:00Z", "2030-03-05T14:30:00Z"},
        {"2030-03-12T13:00:00Z", "2030-03-12T13:30:00Z"},
        {"2030-03-19T13:00:00Z", "2030-03-19T13:30:00Z"}}},
      {"a Tokyo date without its VTIMEZONE",
       {vevent("DTSTART;TZID=Asia/Tokyo:20300401T100000\r\nDTEND;TZID=Asia/Tokyo:20300401T110000\r\n"
               "RDATE;TZID=Asia/Tokyo:20300402T100000\r\n")},
       "2030-04-02T00:00:00Z", "2030-04-03T00:00:00Z", {{"2030-04-02T01:00:00Z", "2030-04-02T02:00:00Z"}}},
      {"floating dates are wall times here",
       {vevent("DTSTART:20300501T090000\r\nDTEND:20300501T100000\r\nRDATE:20300503T090000\r\n")},
       "2030-05-02T00:00:00Z", "2030-05-05T00:00:00Z", {{"2030-05-03T09:00:00", "2030-05-03T10:00:00"}}},
      {"periods keep their own length, by end or by duration",
       {vevent("DTSTART:20300601T100000Z\r\nDTEND:20300601T103000Z\r\n"
               "RDATE;VALUE=PERIOD:20300602T150000Z/20300602T170000Z,20300603T080000Z/PT45M\r\n")},
       "2030-06-02T00:00:00Z", "2030-06-04T00:00:00Z",
       {{"2030-06-02T15:00:00Z", "2030-06-02T17:00:00Z"}, {"2030-06-03T08:00:00Z", "2030-06-03T08:45:00Z"}}},
      {"a period in a zone",
       {vevent("DTSTART;TZID=Europe/Berlin:20300701T100000\r\nDTEND;TZID=Europe/Berlin:20300701T110000\r\n"
               "RDATE;VALUE=PERIOD;TZID=Europe/Berlin:20300702T140000/20300702T143000\r\n")},
       "2030-07-02T00:00:00Z", "2030-07-03T00:00:00Z", {{"2030-07-02T12:00:00Z", "2030-07-02T12:30:00Z"}}},
      {"dates of an all-day series are whole days here",
       {vevent("DTSTART;VALUE=DATE:20300801\r\nDTEND;VALUE=DATE:20300802\r\nRDATE;VALUE=DATE:20300805\r\n")},
       "2030-08-02T00:00:00Z", "2030-08-09T00:00:00Z",
       {{"2030-08-05T00:00:00", "2030-08-06T00:00:00", true}}},
      {"rules and dates together; a date on a rule's instance counts once; EXDATE removes either",
       {vevent("DTSTART;TZID=America/New_York:20300902T090000\r\nDTEND;TZID=America/New_York:20300902T100000\r\n"
               "RRULE:FREQ=WEEKLY;COUNT=3\r\n"
               "RDATE;TZID=America/New_York:20300904T130000,20300909T090000,20300911T130000\r\n"
               "EXDATE;TZID=America/New_York:20300916T090000,20300911T130000\r\n")},
       "2030-09-01T00:00:00Z", "2030-09-30T00:00:00Z",
       {{"2030-09-02T13:00:00Z", "2030-09-02T14:00:00Z"},
        {"2030-09-04T17:00:00Z", "2030-09-04T18:00:00Z"},
        {"2030-09-09T13:00:00Z", "2030-09-09T14:00:00Z"}}},
      {"a date moved by a detached instance shows at its new time only",
       {vevent("DTSTART:20301001T100000Z\r\nDTEND:20301001T110000Z\r\nRDATE:20301008T100000Z\r\n"),
        vevent("RECURRENCE-ID:20301008T100000Z\r\nDTSTART:20301009T150000Z\r\nDTEND:20301009T160000Z\r\n")},
       "2030-10-02T00:00:00Z", "2030-10-31T00:00:00Z", {{"2030-10-09T15:00:00Z", "2030-10-09T16:00:00Z"}}},
      {"only dates that overlap the window: one begun before it, none after",
       {vevent("DTSTART:20301101T100000Z\r\nDTEND:20301101T110000Z\r\n"
               "RDATE;VALUE=PERIOD:20301104T230000Z/PT3H\r\nRDATE:20301106T100000Z\r\n")},
       "2030-11-05T00:00:00Z", "2030-11-06T00:00:00Z", {{"2030-11-04T23:00:00Z", "2030-11-05T02:00:00Z"}}},
  };
  // Floating and all-day items move with the process's zone, while times with "Z" or a TZID must
  // not. For example, the all-day 5 August begins at 15:00Z on the 4th in Seoul and at 22:00Z in
  // Berlin.
  for (const char* zone : {"UTC", "Asia/Seoul", "Europe/Berlin"}) {
    // Has to be in place before at() or expanded() runs, as both read the zone, and has to last
    // for the whole round.
    const ProcessZone here(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (TZ=" + zone + ")");
      std::vector<std::tuple<double, double, bool>> expected;
      // Converted anew in each round, because the seconds of a floating time depend on the zone
      // now set.
      for (const Instance& instance : c.instances) expected.emplace_back(at(instance.start), at(instance.end), instance.allDay);
      // Whole vectors are compared, so an extra, missing, doubled or misplaced instance fails as
      // surely as a wrong time.
      EXPECT_EQ(expanded(c.components, c.from, c.to), expected);
    }
  }
}

}  // namespace
}  // namespace welm
