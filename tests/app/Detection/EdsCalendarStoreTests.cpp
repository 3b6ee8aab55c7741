/*
 * Runs the calendar store and the meeting detector against real calendar daemons. Events are
 * written as iCalendar text through EdsTestCalendar, read back through the store within a time
 * window, and picked out by uid because the tests share one calendar. A detector on the same
 * store, with a fake clock, then shows at which second each event leads to a prompt. Expected
 * times can depend on the process's time zone, so they are converted while the zone under test is
 * in force. The last test asks whether a bus can start the store at all.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "Detection/EdsCalendarAvailability.h"
#include "Detection/EdsCalendarStore.h"
#include "Detection/MeetingDetection.h"
#include "EdsTestCalendar.h"
#include "EventLoopWait.h"
#include "FakeAudioInputProbe.h"
#include "FakeCalendarAccess.h"
#include "FakeDetectionClock.h"
#include "FakeRepeatingTimers.h"
#include "Platform/SharedCourier.h"
#include "PrivateBus.h"
#include "ProcessZone.h"

namespace welm {
namespace {

using test::EdsTestCalendar;
using namespace std::chrono_literals;

// The store starts its daemons on first use.
bool waitUntil(const std::function<bool()>& done) { return test::waitUntil(done, 20s); }

// "...Z" is UTC; without the "Z" a wall time in the process's zone.
double utc(const char* text) {
  const QString value = QString::fromLatin1(text);
  // A time with "Z" gives the same seconds in every process zone, which lets expected instants be
  // shared by all the zones tested.
  if (value.endsWith(u'Z')) return static_cast<double>(QDateTime::fromString(value, Qt::ISODate).toSecsSinceEpoch());
  std::tm fields{};
  ::strptime(text, "%Y-%m-%dT%H:%M:%S", &fields);
  // With -1, mktime works out itself whether summer time applies. A 0 would put a wall time in
  // summer an hour off.
  fields.tm_isdst = -1;
  // The result depends on the zone in force at the call: 2031-02-01T00:00:00 is 15:00 UTC on the
  // day before in Asia/Seoul, but 23:00 UTC in Europe/Berlin.
  return static_cast<double>(std::mktime(&fields));
}

using test::ProcessZone;

// The body has to end with its own line break, since END:VEVENT is put directly after it.
std::string vevent(const std::string& body) { return "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n"; }

// Runs the event loop until the store answers.
CalendarStore::Answer readNow(CalendarStore& store, double from, double to) {
  // Two levels of optional: the outer one tells whether the callback has run, the inner one is the
  // store's own answer, which may itself be empty.
  std::optional<CalendarStore::Answer> answer;
  store.readEvents(from, to, [&answer, courier = sharedCourier()](CalendarStore::Answer a) {
    courier->post([&answer, a] { answer = a; });
  });
  waitUntil([&answer] { return answer.has_value(); });
  // A wait that runs out gives the same empty result as an empty answer from the store, so callers
  // need only one check.
  return answer.value_or(std::nullopt);
}

// Keeps the events whose id ends in a slash and the uid, in the order the store gave them. The
// slash keeps a uid from matching a longer one with the same ending: "url" does not match an id
// that ends in "/myurl".
std::vector<CalendarEvent> eventsOf(const std::vector<CalendarEvent>& events, const std::string& uid) {
  std::vector<CalendarEvent> mine;
  for (const CalendarEvent& event : events) {
    // The size check leaves room for the slash and keeps the subtraction from wrapping below zero.
    // For the id "x/once" and the uid "once", the comparison starts at 6 - 4 - 1 = 1 and covers
    // "/once".
    if (event.id.size() > uid.size() && event.id.compare(event.id.size() - uid.size() - 1, std::string::npos, "/" + uid) == 0) {
      mine.push_back(event);
    }
  }
  return mine;
}

// A detector over a calendar store with the user's consent, keeping the prompts it raises.
struct PromptingDetection {
  // Consent is recorded while detection is being built, so the detector has it from its first
  // pass. The prompt callback holds this, so the object must stay where it was built.
  PromptingDetection(CalendarStore& store, double now)
      : clock(now), detection({}, {clock, timers, store, consented(), probe, ProcessTable("/nonexistent"), 1}) {
    detection.setPostPromptNotification([this](const kvz::DetectorPrompt& p) { prompts.push_back(p); });
  }
  test::FakeCalendarAccess& consented() {
    access.recordConsent();
    return access;
  }
  // A calendar pass at `at`, waited for.
  bool passAt(double at) {
    // The clock is set first, so the pass judges the events at that time. A false result means the
    // read was still in flight when the wait ran out.
    clock.set(at);
    detection.refresh();
    return waitUntil([this] { return !detection.readInFlight(); });
  }

  // The four fakes are declared before detection, which is built with them, so they exist before
  // it and outlive it.
  test::FakeDetectionClock clock;
  test::FakeRepeatingTimers timers;
  test::FakeCalendarAccess access;
  test::FakeAudioInputProbe probe;
  MeetingDetection detection;
  std::vector<kvz::DetectorPrompt> prompts;
};

class EdsCalendarStoreTest : public ::testing::Test {
 protected:
  void add(const std::string& component) {
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(EdsTestCalendar::add(component, &error)) << error;
  }
  // A busy machine's daemons may take a moment to show a calendar program's write to every
  // reader: the tests start once the store reads the event.
  bool seen(const std::string& uid, const char* from, const char* to) {
    // Each try is a complete new read, and one without an answer counts as not seen yet.
    return waitUntil([&] {
      const CalendarStore::Answer answer = readNow(store, utc(from), utc(to));
      return answer && !eventsOf(*answer, uid).empty();
    });
  }
  EdsCalendarStore store;
};

// Each case has its own item and window, so cases (and other tests on the same store) never meet.
// Every case is read as the store gives it and as the detector prompts for it, in three zones.
TEST_F(EdsCalendarStoreTest, ReadsInstancesWhereACalendarProgramPutThemAndPromptsThere) {
  // One detector pass: the time the clock shows and whether exactly one new prompt must come of
  // it.
  struct Step {
    const char* now;
    bool prompt;
  };
  struct Case {
    const char* what;
    std::string uid;
    std::vector<std::string> components;
    const char* from;
    const char* to;
    // Kept as text and converted only when compared, because a start without "Z" means a different
    // instant in each zone.
    std::vector<const char*> starts;
    std::optional<std::string> url;
    bool allDay = false;
    std::vector<Step> steps = {};
  };
  // The steps put the prompt 60 seconds before the start: for "once", nothing at 09:58:59, a
  // prompt at 09:59:00 and no second one at 09:59:01. The weekly meeting stays at 09:00 in New
  // York, so it moves from 14:00 to 13:00 UTC when summer time begins between 5 and 12 March 2030.
  // The recurrence dates go the other way, from 13:00 UTC on 29 October to 14:00 UTC on 5
  // November.
  const std::vector<Case> cases = {
      {"one-off, link in LOCATION", "once",
       {vevent("UID:once\r\nSUMMARY:Sync\r\nDTSTART:20310105T100000Z\r\nDTEND:20310105T110000Z\r\n"
               "LOCATION:https://zoom.us/j/1\r\n")},
       "2031-01-05T00:00:00Z", "2031-01-06T00:00:00Z", {"2031-01-05T10:00:00Z"}, std::nullopt, false,
       {{"2031-01-05T09:58:59Z", false}, {"2031-01-05T09:59:00Z", true}, {"2031-01-05T09:59:01Z", false}}},
      {"weekly in New York across the change to summer time", "weekly",
       {vevent("UID:weekly\r\nSUMMARY:Weekly\r\nDTSTART;TZID=America/New_York:20300305T090000\r\n"
               "DTEND;TZID=America/New_York:20300305T093000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
               "LOCATION:https://meet.google.com/abc-defg-hij\r\n")},
       "2030-03-04T00:00:00Z", "2030-03-20T00:00:00Z",
       {"2030-03-05T14:00:00Z", "2030-03-12T13:00:00Z", "2030-03-19T13:00:00Z"}, std::nullopt, false,
       {{"2030-03-05T13:58:59Z", false},
        {"2030-03-05T13:59:00Z", true},
        {"2030-03-12T12:58:59Z", false},
        {"2030-03-12T12:59:00Z", true}}},
      {"an instance moved a day: at its new time, not at its old slot", "moved",
       {vevent("UID:moved\r\nSUMMARY:Moved\r\nDTSTART;TZID=America/New_York:20300402T090000\r\n"
               "DTEND;TZID=America/New_York:20300402T100000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
               "LOCATION:https://zoom.us/j/2\r\n"),
        vevent("UID:moved\r\nSUMMARY:Moved\r\nRECURRENCE-ID;TZID=America/New_York:20300409T090000\r\n"
               "DTSTART;TZID=America/New_York:20300410T090000\r\nDTEND;TZID=America/New_York:20300410T100000\r\n"
               "LOCATION:https://zoom.us/j/2\r\n")},
       "2030-04-08T00:00:00Z", "2030-04-12T00:00:00Z", {"2030-04-10T13:00:00Z"}, std::nullopt, false,
       {{"2030-04-09T12:59:00Z", false}, {"2030-04-09T13:05:00Z", false}, {"2030-04-10T12:59:00Z", true}}},
      {"recurrence dates in their zone, one taken out again", "dates",
       {vevent("UID:dates\r\nSUMMARY:Dates\r\nDTSTART;TZID=America/New_York:20301029T090000\r\n"
               "DTEND;TZID=America/New_York:20301029T093000\r\n"
               "RDATE;TZID=America/New_York:20301105T090000,20301112T090000\r\n"
               "EXDATE;TZID=America/New_York:20301112T090000\r\nLOCATION:https://zoom.us/j/3\r\n")},
       "2030-10-28T00:00:00Z", "2030-11-20T00:00:00Z", {"2030-10-29T13:00:00Z", "2030-11-05T14:00:00Z"}, std::nullopt,
       false, {{"2030-11-05T13:59:00Z", true}, {"2030-11-12T13:59:00Z", false}, {"2030-11-12T14:01:00Z", false}}},
      {"all day", "allday",
       {vevent("UID:allday\r\nSUMMARY:Offsite\r\nDTSTART;VALUE=DATE:20310201\r\nDTEND;VALUE=DATE:20310202\r\n"
               "LOCATION:https://zoom.us/j/4\r\n")},
       "2031-02-01T00:00:00Z", "2031-02-02T00:00:00Z", {"2031-02-01T00:00:00"}, std::nullopt, true,
       {{"2031-01-31T15:00:00Z", false}, {"2031-02-01T00:00:00Z", false}, {"2031-02-01T12:00:00Z", false}}},
      {"a Tokyo TZID without its VTIMEZONE", "tokyo",
       {vevent("UID:tokyo\r\nSUMMARY:Tokyo\r\nDTSTART;TZID=Asia/Tokyo:20310301T100000\r\n"
               "DTEND;TZID=Asia/Tokyo:20310301T110000\r\nLOCATION:https://zoom.us/j/5\r\n")},
       "2031-02-28T12:00:00Z", "2031-03-01T12:00:00Z", {"2031-03-01T01:00:00Z"}, std::nullopt, false,
       {{"2031-03-01T00:58:59Z", false}, {"2031-03-01T00:59:00Z", true}}},
      {"link only in URL", "url",
       {vevent("UID:url\r\nSUMMARY:Url\r\nDTSTART:20310310T100000Z\r\nDTEND:20310310T110000Z\r\n"
               "URL:https://teams.microsoft.com/l/meetup-join/u\r\n")},
       "2031-03-10T00:00:00Z", "2031-03-11T00:00:00Z", {"2031-03-10T10:00:00Z"},
       "https://teams.microsoft.com/l/meetup-join/u", false, {{"2031-03-10T09:59:00Z", true}}},
      {"link only in CONFERENCE", "conference",
       {vevent("UID:conference\r\nSUMMARY:Conf\r\nDTSTART:20310320T100000Z\r\nDTEND:20310320T110000Z\r\n"
               "CONFERENCE;VALUE=URI;FEATURE=VIDEO:https://meet.google.com/xyz-abcd-efg\r\n")},
       "2031-03-20T00:00:00Z", "2031-03-21T00:00:00Z", {"2031-03-20T10:00:00Z"},
       "https://meet.google.com/xyz-abcd-efg", false, {{"2031-03-20T09:59:00Z", true}}},
  };
  // The store holds the calendar open while a calendar program writes, as it does in use: the
  // library then indexes a moved instance where it used to be.
  ASSERT_TRUE(readNow(store, utc("2030-01-01T00:00:00Z"), utc("2030-01-02T00:00:00Z")));
  for (const Case& c : cases) {
    // The moved case adds the series before its changed instance. Both have the same UID, and
    // RECURRENCE-ID names the slot that the second one replaces.
    for (const std::string& component : c.components) add(component);
  }
  // Events given in UTC or with a TZID must come out at the same instants in all three zones. Only
  // the all-day event's start moves with the zone.
  for (const char* zone : {"UTC", "Asia/Seoul", "Europe/Berlin"}) {
    // Has to be in force before any utc() call below, since both the all-day expectation and the
    // store's reading depend on it.
    const ProcessZone here(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (TZ=" + zone + ")");
      // In Asia/Seoul and Europe/Berlin the all-day event begins before this window opens and only
      // overlaps it, yet it must still be returned.
      const CalendarStore::Answer answer = readNow(store, utc(c.from), utc(c.to));
      ASSERT_TRUE(answer);
      const std::vector<CalendarEvent> mine = eventsOf(*answer, c.uid);
      // Stops here on a wrong count, because the loop below uses the same index for c.starts. For
      // the moved case the count also shows that the old slot on 9 April, which lies inside the
      // window, is gone.
      ASSERT_EQ(mine.size(), c.starts.size());
      for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].startsAt, utc(c.starts[i])) << i;
        EXPECT_EQ(mine[i].url, c.url);
        EXPECT_EQ(mine[i].allDay, c.allDay);
      }

      // The detector at each time of the case, in order, on one detection.
      PromptingDetection rig(store, utc(c.steps.front().now));
      auto& prompts = rig.prompts;
      // The steps run in time order on one detector, so a step can also show that an event already
      // prompted for is not prompted for again.
      for (const Step& step : c.steps) {
        SCOPED_TRACE(step.now);
        // Only what this pass adds is judged, as prompts from earlier steps stay in the list.
        const std::size_t before = prompts.size();
        ASSERT_TRUE(rig.passAt(utc(step.now)));
        ASSERT_EQ(prompts.size(), before + (step.prompt ? 1 : 0));
        if (step.prompt) {
          // std::get throws if the newest prompt is of another kind, so this also checks that it
          // is the one to start for an event.
          const auto& start = std::get<kvz::DetectorPrompt::StartForEvent>(prompts.back().kind);
          EXPECT_TRUE(start.eventId.ends_with("/" + c.uid)) << start.eventId;
        }
      }
    }
  }
  // Removed only now, because all three zones read the same items.
  for (const Case& c : cases) EdsTestCalendar::remove(c.uid);
}

TEST_F(EdsCalendarStoreTest, FloatingTimesAreReadInTheLocalZone) {
  // The times have neither "Z" nor a TZID, so they name no instant until a zone is chosen.
  add(vevent("UID:floating\r\nSUMMARY:Local\r\nDTSTART:20310401T100000\r\nDTEND:20310401T110000\r\n"));
  // The window reaches well beyond 1 April on both sides, so the event is found whatever zone the
  // process is in at this point.
  ASSERT_TRUE(seen("floating", "2031-03-30T00:00:00Z", "2031-04-03T00:00:00Z"));
  // 10:00 is 01:00 UTC in Seoul, nine hours ahead, and 08:00 UTC in Berlin, which is two hours
  // ahead in summer time.
  for (const auto& [zone, start] : {std::pair{"Asia/Seoul", "2031-04-01T01:00:00Z"},
                                    std::pair{"Europe/Berlin", "2031-04-01T08:00:00Z"}}) {
    SCOPED_TRACE(zone);
    const ProcessZone here(zone);
    const CalendarStore::Answer answer = readNow(store, utc("2031-03-31T00:00:00Z"), utc("2031-04-02T00:00:00Z"));
    ASSERT_TRUE(answer);
    const auto mine = eventsOf(*answer, "floating");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].startsAt, utc(start));
  }
  EdsTestCalendar::remove("floating");
}

TEST_F(EdsCalendarStoreTest, AnEventAddedAfterAReadIsAnnounced) {
  ASSERT_TRUE(readNow(store, utc("2031-06-01T00:00:00Z"), utc("2031-06-02T00:00:00Z")));
  // The spy has to be there before the event is written, or it could miss the announcement.
  QSignalSpy changed(&store, &CalendarStore::storeChanged);
  add(vevent("UID:later\r\nSUMMARY:Later\r\nDTSTART:20310601T100000Z\r\nDTEND:20310601T110000Z\r\n"));
  EXPECT_TRUE(changed.wait(10000));
  // This read is not repeated: once the change is announced, the event has to be there.
  const CalendarStore::Answer answer = readNow(store, utc("2031-06-01T00:00:00Z"), utc("2031-06-02T00:00:00Z"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(eventsOf(*answer, "later").size(), 1u);
  EdsTestCalendar::remove("later");
}

// With the timers stopped, only the store's change signal can bring a new meeting to the detector.
TEST_F(EdsCalendarStoreTest, AnEventAddedLaterIsPromptedThroughTheChangeSignal) {
  const double start = utc("2031-09-01T10:00:00Z");
  // 30 seconds before the start lies inside the last minute, so the first pass that sees the event
  // can prompt without the clock being moved.
  PromptingDetection rig(store, start - 30);
  const auto& prompts = rig.prompts;
  rig.detection.start();
  // Lets the first read finish without the event. The empty list then shows that the later prompt
  // comes from the event added below.
  ASSERT_TRUE(waitUntil([&] { return !rig.detection.readInFlight(); }));
  EXPECT_TRUE(prompts.empty());

  add(vevent("UID:announced\r\nSUMMARY:Added\r\nDTSTART:20310901T100000Z\r\nDTEND:20310901T110000Z\r\n"
             "LOCATION:https://zoom.us/j/9\r\n"));
  ASSERT_TRUE(waitUntil([&] { return !prompts.empty(); }));
  EXPECT_EQ(std::get<kvz::DetectorPrompt::StartForEvent>(prompts[0].kind).title, "Added");
  EdsTestCalendar::remove("announced");
}

// The whole chain: an event written by a calendar program becomes a prompt a minute before it.
TEST_F(EdsCalendarStoreTest, ACalendarMeetingIsPromptedAMinuteBefore) {
  const double start = utc("2031-07-01T10:00:00Z");
  add(vevent("UID:prompted\r\nSUMMARY:Planning\r\nDTSTART:20310701T100000Z\r\nDTEND:20310701T110000Z\r\n"
             "LOCATION:https://zoom.us/j/42\r\n"));
  // The passes below do not retry. An event not yet visible would let the first check pass for the
  // wrong reason and make the second fail.
  ASSERT_TRUE(seen("prompted", "2031-07-01T00:00:00Z", "2031-07-02T00:00:00Z"));
  // The three passes run at 61, 60 and 59 seconds before the start: too early, the moment of the
  // prompt, and a repeat that must add nothing.
  PromptingDetection rig(store, start - 61);
  const auto& prompts = rig.prompts;
  rig.passAt(start - 61);
  EXPECT_TRUE(prompts.empty());
  rig.passAt(start - 60);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(std::get<kvz::DetectorPrompt::StartForEvent>(prompts[0].kind).title, "Planning");
  rig.passAt(start - 59);
  EXPECT_EQ(prompts.size(), 1u);
  EdsTestCalendar::remove("prompted");
}

TEST(EdsCalendarAvailability, FollowsWhatTheBusCanStart) {
  EdsCalendarAvailability here;
  QSignalSpy answered(&here, &EdsCalendarAvailability::answered);
  ASSERT_TRUE(here.isKnown() || answered.wait(5000));
  EXPECT_TRUE(here.isAvailable());

  // A private bus stands for a desktop without the calendar store. It is held until the end of the
  // test, so the connection below has a bus to talk to.
  const auto bare = test::PrivateBus::start();
  ASSERT_TRUE(bare);
  const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(bare->address()), "bare");
  EdsCalendarAvailability elsewhere(bus);
  QSignalSpy elsewhereAnswered(&elsewhere, &EdsCalendarAvailability::answered);
  // Waiting for the answer first keeps the false expected next from meaning merely that nothing is
  // known yet.
  ASSERT_TRUE(elsewhere.isKnown() || elsewhereAnswered.wait(5000));
  EXPECT_FALSE(elsewhere.isAvailable());
  QDBusConnection::disconnectFromBus("bare");
}

}  // namespace
}  // namespace welm
