/*
 * Drives the meeting detector by hand, with fakes for the clock, timers, calendar store, consent
 * and microphone, and a folder that imitates /proc. A calendar read stays held until a test
 * answers or fails it, and settle() then runs the event loop so that the result reaches the
 * controller. Prompts are collected in a vector and log lines in a capture. The tests therefore
 * choose the exact second of each tick and can check the order of reads, time-outs and offers. The
 * order is to build the controller, start it, answer the read, settle, then check.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Detection/MeetingDetection.h"
#include "FakeAudioInputProbe.h"
#include "FakeCalendarAccess.h"
#include "FakeCalendarStore.h"
#include "FakeDetectionClock.h"
#include "FakeRepeatingTimers.h"
#include "LogCapture.h"

namespace welm {
namespace {

using kvz::DetectorPrompt;
using kvz::MeetingPlatform;
using std::chrono::milliseconds;

// As UTC this is 2030-03-17T17:46:40Z, the time the log checks below expect.
constexpr double T = 1'900'000'000;  // a meeting's start, seconds since 1970
// Given to the controller as its own process id, so a stream with this pid must never be taken for
// a call.
constexpr pid_t kOwnPid = 4242;

// The Zoom link in the location is what makes this event count as a meeting; the table of
// conversions below shows that the same event without a link gives none.
CalendarEvent zoomCall(std::string id, double start, double end, std::string title = "Weekly") {
  CalendarEvent event;
  event.id = std::move(id);
  event.title = std::move(title);
  event.location = "https://zoom.us/j/123";
  event.startsAt = start;
  event.endsAt = end;
  return event;
}

// Runs work that was posted to the main thread, for at most 50 ms. Without it, an answered read
// has not yet reached the controller.
void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

// The controller is declared after the fakes it is built with, so it is destroyed before them.
// `procDir_` has to precede `root_`, which is initialised from its path.
class MeetingDetectionTest : public ::testing::Test {
 protected:
  // Consent is recorded up front so that start() reads the calendar; tests about missing consent
  // make their own access object.
  MeetingDetectionTest() : root_(procDir_.path().toStdString()) { access_.recordConsent(); }

  // Builds the controller but does not start it, so that a test can still set the clock or the
  // probe first. A second call replaces the earlier controller.
  MeetingDetection& detection(kvz::DetectorSettings settings = {}, milliseconds readTimeout = std::chrono::seconds(20)) {
    detection_ = std::make_unique<MeetingDetection>(
        settings, MeetingDetection::Dependencies{clock_, timers_, store_, access_, probe_, ProcessTable(root_), kOwnPid,
                                                 readTimeout});
    detection_->setPostPromptNotification([this](const DetectorPrompt& p) { prompts_.push_back(p); });
    return *detection_;
  }

  // Writes the entry of one process as /proc would show it. The parent's pid in "status" links the
  // entries into a chain, and "exe" may point to a program that does not exist, as a symlink needs
  // no target.
  void addProcess(pid_t pid, pid_t parent, const std::string& exe) {
    const auto dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "status") << "Name:\t" << exe << "\nPPid:\t" << parent << "\n";
    std::ofstream(dir / "comm") << exe << "\n";
    std::filesystem::create_symlink("/usr/bin/" + exe, dir / "exe");
  }

  // Answers every held read with `events`, letting the hop to the main thread run.
  void answerAll(const std::vector<CalendarEvent>& events) {
    // An answer can release a queued read, which becomes held only after settling. Hence the loop
    // looks again instead of answering a fixed number.
    while (store_.held() > 0) {
      store_.answer(events);
      settle();
    }
  }

  QTemporaryDir procDir_;
  std::filesystem::path root_;
  // Thirty seconds before the meeting is already inside the 60 s lead, so a test that leaves the
  // clock alone gets its offer with the first answer.
  test::FakeDetectionClock clock_{T - 30};
  test::FakeRepeatingTimers timers_;
  test::FakeCalendarStore store_;
  test::FakeCalendarAccess access_;
  test::FakeAudioInputProbe probe_;
  std::unique_ptr<MeetingDetection> detection_;
  std::vector<DetectorPrompt> prompts_;
};

TEST_F(MeetingDetectionTest, StartsOncePassesAtOnceAndOffersACalendarMeeting) {
  test::LogCapture log;
  auto& d = detection();
  EXPECT_EQ(d.calendarAccess(), "확인하지 않음");
  EXPECT_EQ(d.currentEvent(), std::nullopt);
  d.start();
  // The second start must add nothing: two timers and one read are expected, not four and two.
  d.start();
  ASSERT_EQ(timers_.timers().size(), 2u);
  EXPECT_EQ(timers_.timers()[0].interval, milliseconds(30000));
  EXPECT_EQ(timers_.timers()[1].interval, milliseconds(2000));
  EXPECT_EQ(d.calendarAccess(), "허용됨");
  ASSERT_EQ(store_.reads(), 1);
  // The read spans from 15 minutes before now to two hours after it, here T - 930 to T + 7170.
  EXPECT_DOUBLE_EQ(store_.oldest().from, T - 30 - 900);
  EXPECT_DOUBLE_EQ(store_.oldest().to, T - 30 + 7200);

  // The answer arrives later; the tick uses the time of its arrival.
  clock_.set(T - 70);
  store_.answer({zoomCall("a", T, T + 3600)});
  settle();
  EXPECT_TRUE(prompts_.empty());  // T - 70 is before the 60 s lead
  // Exactly 60 s ahead already counts, so the lead includes its boundary.
  clock_.set(T - 60);
  timers_.fire(milliseconds(30000));
  answerAll({zoomCall("a", T, T + 3600)});
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], DetectorPrompt::startForEvent("a", "Weekly", MeetingPlatform::zoom, T));
  // The log names the event by its id and start, never by its private title.
  EXPECT_TRUE(log.contains("prompt: startForEvent(eventId: a, startsAt: 2030-03-17T17:46:40Z, platform: zoom)"));
  EXPECT_FALSE(log.contains("Weekly")) << log.lines().join('\n').toStdString();
  EXPECT_EQ(d.lastPrompt(), prompts_[0]);

  // One observer: a change of the store reads once, and offers the same event no more.
  store_.announceChange();
  // The three reads are the one at start, the one from the 30 s timer and this one.
  EXPECT_EQ(store_.reads(), 3);
  answerAll({zoomCall("a", T, T + 3600)});
  EXPECT_EQ(prompts_.size(), 1u);
}

TEST_F(MeetingDetectionTest, AccessTextFollowsConsentAndStore) {
  struct Case {
    bool consent;
    bool store;
    bool calendarEnabled;
    const char* text;
    int reads;
  };
  // Missing consent is reported before the store is even considered. The last row shows that the
  // text describes access and not the setting: it still says allowed, though nothing is read.
  const Case cases[] = {
      {false, true, true, "아직 묻지 않음", 0},
      {true, false, true, "사용할 수 없음", 0},
      {true, true, true, "허용됨", 1},
      {true, true, false, "허용됨", 0},  // offers off: the store is not touched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row gets its own access and store, so neither consent nor the count of reads carries
    // over from the row before.
    test::FakeCalendarAccess access;
    if (c.consent) access.recordConsent();
    access.setStoreAvailable(c.store);
    test::FakeCalendarStore store;
    kvz::DetectorSettings settings;
    settings.calendarEnabled = c.calendarEnabled;
    MeetingDetection d(settings, {clock_, timers_, store, access, probe_, ProcessTable(root_), kOwnPid});
    d.start();
    EXPECT_EQ(d.calendarAccess(), QString::fromUtf8(c.text));
    EXPECT_EQ(store.reads(), c.reads);
  }
}

TEST_F(MeetingDetectionTest, AccessRequestStoresConsentAndPassesAtOnceEvenWithoutAStore) {
  test::FakeCalendarAccess fresh;
  fresh.setStoreAvailable(false);
  MeetingDetection noStore({}, {clock_, timers_, store_, fresh, probe_, ProcessTable(root_), kOwnPid});
  noStore.start();
  EXPECT_EQ(noStore.calendarAccess(), "아직 묻지 않음");
  noStore.requestCalendarAccess();
  settle();
  EXPECT_TRUE(fresh.consent());
  EXPECT_EQ(noStore.calendarAccess(), "사용할 수 없음");  // not "허용되지 않음": the user did allow
  // The second controller shares `store_`, so this zero is also what makes its single read below
  // countable.
  EXPECT_EQ(store_.reads(), 0);

  test::FakeCalendarAccess withStore;
  MeetingDetection granted({}, {clock_, timers_, store_, withStore, probe_, ProcessTable(root_), kOwnPid});
  granted.start();
  granted.requestCalendarAccess();
  settle();
  EXPECT_EQ(granted.calendarAccess(), "허용됨");
  EXPECT_EQ(store_.reads(), 1);  // a pass at once
}

TEST_F(MeetingDetectionTest, CompletionFromAnotherThreadAndAnErrorAreHandledOnTheMainThread) {
  auto& d = detection();
  d.start();
  test::LogCapture log;
  // The thread is joined before settling, so the completion has been called by then, and what it
  // handed over is handled by the main thread's loop.
  std::thread([&d] { d.calendarAccessCompletion(false, QStringLiteral("the store said no")); }).join();
  settle();
  EXPECT_TRUE(log.contains("calendar access: the store said no"));
  EXPECT_EQ(d.calendarAccess(), "허용됨");  // the pass that follows reads what is available
  EXPECT_EQ(store_.reads(), 1);             // the first read is still held: the pass queued one

  store_.answer({zoomCall("a", T, T + 3600)}, /*fromAnotherThread=*/true);
  settle();
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(store_.reads(), 2);  // the queued one
}

TEST_F(MeetingDetectionTest, RefreshesDuringAHeldReadQueueExactlyOneMore) {
  auto& d = detection();
  d.start();
  // The read from start() is still held, so five refreshes and one change shrink to a single
  // queued read: two in all, not seven.
  for (int i = 0; i < 5; ++i) d.refresh();
  store_.announceChange();
  EXPECT_EQ(store_.reads(), 1);
  EXPECT_TRUE(d.readInFlight());
  store_.answer({});
  settle();
  EXPECT_EQ(store_.reads(), 2);
  store_.answer({});
  settle();
  EXPECT_EQ(store_.reads(), 2);
  EXPECT_FALSE(d.readInFlight());
}

TEST_F(MeetingDetectionTest, AFailedOrTimedOutReadKeepsTheLastEvents) {
  // A time-out of 100 ms keeps the test short; the 5000 ms further down is only the limit of the
  // wait.
  auto& d = detection({}, milliseconds(100));
  d.start();
  answerAll({zoomCall("a", T, T + 3600)});
  ASSERT_TRUE(d.currentEvent().has_value());

  test::LogCapture log;
  d.refresh();
  // A failure is not an empty answer. An empty one would mean that there are no meetings, while a
  // failure leaves the last known events in place.
  store_.fail();
  settle();
  EXPECT_TRUE(log.contains("calendar read failed"));
  ASSERT_TRUE(d.currentEvent().has_value());
  EXPECT_EQ(d.currentEvent()->id, "a");

  // A store that never answers: the read is given up on, and its late answer is ignored.
  d.refresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.readInFlight(); }, 5000));
  EXPECT_TRUE(log.contains("calendar read timed out"));
  // Had this late empty answer been taken, the list would now be empty; its size of 1 shows that
  // it was dropped.
  store_.answer({});
  settle();
  EXPECT_EQ(d.lastEvents().size(), 1u);
  d.refresh();
  // Start, the failed read, the timed-out read and this one make four. The last could not begin at
  // once if the abandoned read still counted as in flight.
  EXPECT_EQ(store_.reads(), 4);
}

TEST_F(MeetingDetectionTest, OffersOffKeepsTheCachedEventAsCurrentUntilItEnds) {
  auto& d = detection();
  clock_.set(T - 1000);
  d.start();
  answerAll({zoomCall("a", T, T + 600)});
  kvz::DetectorSettings off = d.settings();
  off.calendarEnabled = false;
  // Switching offers off stops further reads but keeps the events already read, so the count stays
  // at one.
  d.setSettings(off);
  d.refresh();
  EXPECT_EQ(store_.reads(), 1);
  struct Case {
    double now;
    bool current;
  };
  // An event is current from 300 s before its start until just before its end. T - 300 is in and T
  // - 301 is out; T + 599 is in and T + 600, the end itself, is out.
  for (const Case c : {Case{T - 301, false}, Case{T - 300, true}, Case{T + 599, true}, Case{T + 600, false}}) {
    clock_.set(c.now);
    EXPECT_EQ(d.currentEvent().has_value(), c.current) << c.now - T;
  }
}

TEST_F(MeetingDetectionTest, TurnsCalendarEventsIntoMeetingEvents) {
  const auto base = zoomCall("id", T, T + 60);
  struct Case {
    const char* what;
    CalendarEvent event;
    std::optional<std::string> id;
  };
  auto urlOnly = base;
  urlOnly.location.reset();
  urlOnly.url = "https://meet.google.com/abc-defg-hij";
  auto allDay = base;
  allDay.allDay = true;
  auto noEnd = base;
  noEnd.endsAt.reset();
  auto noLink = base;
  noLink.location = "Room 4";
  auto itemOnly = base;
  // With an empty id, the meeting takes the item's id instead.
  itemOnly.id.clear();
  itemOnly.itemId = "item-7";
  const Case cases[] = {
      {"link in location", base, "id"},     {"link only in the URL", urlOnly, "id"}, {"all-day", allDay, std::nullopt},
      {"no end", noEnd, std::nullopt},      {"no link", noLink, std::nullopt},   {"item id", itemOnly, "item-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto meeting = MeetingDetection::meetingEvent(c.event);
    EXPECT_EQ(meeting ? std::optional(meeting->id) : std::nullopt, c.id);
  }
  EXPECT_EQ(MeetingDetection::meetingEvent(urlOnly)->platform, MeetingPlatform::meet);
}

// The tree holds 101 under 100 (chrome) and 201 under 200 (bash), which hangs from 1. Following
// parents from 201 meets no call program, so that stream names none. Pids 7 and 8 have no entry
// here, so Discord has to be recognised from the stream's own data.
TEST_F(MeetingDetectionTest, FindsTheCallProgramBehindARecordingStream) {
  addProcess(100, 1, "chrome");
  addProcess(101, 100, "chrome-helper");
  addProcess(200, 1, "bash");
  addProcess(201, 200, "recorder");
  addProcess(kOwnPid, 100, "welm");  // even under a call program, our own recording is none
  struct Case {
    const char* what;
    std::vector<AudioInputStream> streams;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {"browser helper under chrome", {{101, "chrome-helper", "Chromium"}}, "Google Chrome"},
      {"own recording", {{kOwnPid, "welm", "Welm"}}, std::nullopt},
      {"own pid claiming zoom", {{kOwnPid, "zoom", "Welm"}}, std::nullopt},
      {"chain reaches init", {{201, "recorder", "rec"}}, std::nullopt},
      {"first qualifying stream wins", {{201, "recorder", "rec"}, {7, "Discord", "Discord"}, {8, "zoom", ""}}, "Discord"},
      {"nothing records", {}, std::nullopt},
  };
  auto& d = detection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The controller is never started in this test; the answer follows the streams the probe lists
    // at the moment of the call.
    probe_.set(c.streams);
    EXPECT_EQ(d.micInUseAppName(), c.app);
  }
}

TEST_F(MeetingDetectionTest, MicrophonePassOffersAHoldOnceAndLogsThePromptEscaped) {
  kvz::DetectorSettings settings;
  // With calendar offers off, the prompt counted below can only come from the microphone.
  settings.calendarEnabled = false;
  auto& d = detection(settings);
  test::LogCapture log;
  probe_.set({{77, "zoom", "ZOOM VoiceEngine"}});
  d.start();
  timers_.fire(milliseconds(2000));
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], DetectorPrompt::startForMicInUse("Zoom"));
  EXPECT_TRUE(log.contains("prompt: startForMicInUse(appName: Zoom)"));

  // The line break in the id has to appear as \x0a, or one prompt would spread over two log lines.
  d.publish(DetectorPrompt::startForEvent("e\n1", "Planning", MeetingPlatform::teams, T));
  EXPECT_TRUE(log.contains("prompt: startForEvent(eventId: e\\x0a1, startsAt: 2030-03-17T17:46:40Z, platform: teams)"));
  d.publish(std::nullopt);
  // The microphone's prompt and the published one make two; publishing nothing adds none.
  EXPECT_EQ(prompts_.size(), 2u);
}

TEST_F(MeetingDetectionTest, TicksStopWithTheController) {
  detection().start();
  detection_.reset();
  timers_.fire(milliseconds(2000));
  timers_.fire(milliseconds(30000));
  // The read begun by start() may still be held when the controller goes. Answered at T - 30, it
  // would bring an offer if anything were still listening.
  if (store_.held() > 0) store_.answer({zoomCall("a", T, T + 3600)});
  settle();
  EXPECT_TRUE(prompts_.empty());
}

}  // namespace
}  // namespace welm
