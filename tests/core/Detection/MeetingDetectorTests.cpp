/*
 * Drives MeetingDetector through calendar ticks, microphone reports and sound levels, and checks
 * when it offers to start or end a recording. Times are passed in as plain seconds, so no test
 * waits on a clock. The three inputs share state: a running recording holds back start offers and
 * is required for an end offer, and a call app holding the microphone delays the end offer. The
 * detector remembers what it has offered, so the tests use a fresh instance wherever earlier
 * offers would interfere. The last tests cover prompt texts and the recognition of meeting links.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KVZCore/Detection/MeetingDetector.h"
#include "KVZCore/Detection/MeetingLink.h"

using kvz::DetectorPrompt;
using kvz::DetectorSettings;
using kvz::MeetingDetector;
using kvz::MeetingEvent;
using kvz::MeetingPlatform;

namespace {

constexpr double T = 1'800'000'000;  // a fixed start time, seconds since 1970

MeetingEvent event(std::string id, double start, double end, std::string title = "Sync") {
  return {std::move(id), std::move(title), start, end, MeetingPlatform::zoom};
}

// Returns nullopt both when there is no prompt and when the prompt is of another kind, so a
// microphone offer cannot pass as a calendar one.
std::optional<std::string> offeredId(const std::optional<DetectorPrompt>& prompt) {
  if (!prompt) return std::nullopt;
  const auto* start = std::get_if<DetectorPrompt::StartForEvent>(&prompt->kind);
  return start ? std::optional(start->eventId) : std::nullopt;
}

// With the default lead of 60 s and grace of 600 s, both limits are inclusive: T - 60 and T + 600
// still offer. The event's end is exclusive, so an event ending at T + 300 is no longer offered at
// that moment.
TEST(MeetingDetectorCalendar, OffersAnEventFromTheLeadUntilTheGraceOrItsEnd) {
  struct Case {
    double now;
    double end;
    bool offered;
  };
  const Case cases[] = {
      {T - 60.5, T + 3600, false}, {T - 60, T + 3600, true}, {T + 600, T + 3600, true},
      {T + 600.5, T + 3600, false}, {T + 299.9, T + 300, true}, {T + 300, T + 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - T);
    MeetingDetector detector;
    EXPECT_EQ(offeredId(detector.calendarTick({event("e", T, c.end)}, c.now)).has_value(), c.offered);
  }
}

TEST(MeetingDetectorCalendar, OneOfferPerTickEarliestFirstAndEachEventOnce) {
  MeetingDetector detector;
  // Listed out of order on purpose. At T + 60 both events are due, since the later one starts at T
  // + 120 with a lead of 60 s, so the earlier start has to win and the other waits for the next
  // tick.
  const std::vector<MeetingEvent> events = {event("later", T + 120, T + 3600), event("first", T, T + 3600)};
  EXPECT_EQ(offeredId(detector.calendarTick(events, T + 60)), "first");
  EXPECT_EQ(offeredId(detector.calendarTick(events, T + 61)), "later");
  EXPECT_EQ(detector.calendarTick(events, T + 62), std::nullopt);

  // Equal starts keep the given order.
  MeetingDetector tie;
  EXPECT_EQ(offeredId(tie.calendarTick({event("b", T, T + 60), event("a", T, T + 60)}, T)), "b");
}

TEST(MeetingDetectorCalendar, RecordingOrTheSwitchHoldsOffersWithoutConsumingThem) {
  MeetingDetector detector;
  const std::vector<MeetingEvent> events = {event("e", T, T + 3600)};
  detector.setRecording(true);
  EXPECT_EQ(detector.calendarTick(events, T), std::nullopt);
  detector.setRecording(false);
  detector.settings.calendarEnabled = false;
  EXPECT_EQ(detector.calendarTick(events, T), std::nullopt);
  // A held-back event must not be recorded as prompted, or it would never be offered once the
  // recording ends or the switch is turned on again.
  EXPECT_TRUE(detector.promptedEvents.empty());
  detector.settings.calendarEnabled = true;
  EXPECT_EQ(offeredId(detector.calendarTick(events, T + 1)), "e");
}

TEST(MeetingDetectorCalendar, AMovedOrReturningEventIsOfferedAgain) {
  MeetingDetector detector;
  EXPECT_TRUE(detector.calendarTick({event("e", T, T + 3600)}, T));
  // Prompted events are remembered by id and start, so the new start makes a new key. T + 250 is
  // already within the lead, which opens at T + 240.
  EXPECT_EQ(offeredId(detector.calendarTick({event("e", T + 300, T + 3600)}, T + 250)), "e");

  MeetingDetector returning;
  EXPECT_TRUE(returning.calendarTick({event("e", T, T + 3600)}, T));
  // Forgets prompted events that are not in the given list; an empty list clears them all.
  returning.keepPrompted({});
  EXPECT_TRUE(returning.promptedEvents.empty());
  EXPECT_EQ(offeredId(returning.calendarTick({event("e", T, T + 3600)}, T + 1)), "e");
}

// Truncation turns -1.5 into -1, where rounding down would give -2. 1e20 is beyond a 64-bit
// integer, so the key cannot be made by casting to one.
TEST(MeetingDetectorCalendar, EventKeysTruncateTowardZeroAtAnyMagnitude) {
  EXPECT_EQ(event("id", 1700000000.9, 0).key(), "id@1700000000");
  EXPECT_EQ(event("id", -1.5, 0).key(), "id@-1");
  EXPECT_EQ(event("id", 1e20, 0).key(), "id@100000000000000000000");
}

TEST(MeetingDetectorMicrophone, AHoldIsOfferedOnceAndAgainAfterSixtySecondsFree) {
  MeetingDetector detector;
  const std::optional<std::string> zoom = "Zoom";
  int offers = 0;
  // Repeated reports of one hold arrive every 2 s, and only the first may produce an offer.
  for (double t = 0; t <= 598; t += 2) {
    const auto prompt = detector.micInputChanged(true, zoom, t);
    if (prompt) {
      ++offers;
      EXPECT_EQ(t, 0);
      EXPECT_EQ(*prompt, DetectorPrompt::startForMicInUse("Zoom"));
    }
  }
  EXPECT_EQ(offers, 1);
  struct Step {
    double t;
    bool holds;
    bool offered;
  };
  // The free time runs from the first report without a hold: 640 - 600 = 40 s is too short, 762 -
  // 700 = 62 s is enough. The report at 740 does not restart it, as 762 - 740 = 22 s would then
  // fail.
  const Step steps[] = {
      {600, false, false}, {620, false, false}, {640, true, false},  // 40 s free: the same hold
      {700, false, false}, {740, false, false}, {762, true, true},   // 62 s free: a new hold
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    EXPECT_EQ(detector.micInputChanged(s.holds, zoom, s.t).has_value(), s.offered);
    EXPECT_EQ(detector.callAppHoldsInput, s.holds);
  }
  // A hold without an application name does not count.
  MeetingDetector unnamed;
  EXPECT_EQ(unnamed.micInputChanged(true, std::nullopt, 0), std::nullopt);
  EXPECT_FALSE(unnamed.callAppHoldsInput);
}

// A hold that could not be offered stays pending. The microphone is never released between the
// reports, yet the offer comes as soon as the switch or the recording allows it.
TEST(MeetingDetectorMicrophone, AHoldHeldBackBySwitchOrRecordingIsOfferedLater) {
  MeetingDetector detector;
  detector.settings.micInUseEnabled = false;
  EXPECT_EQ(detector.micInputChanged(true, "Zoom", 0), std::nullopt);
  detector.settings.micInUseEnabled = true;
  EXPECT_TRUE(detector.micInputChanged(true, "Zoom", 20));

  MeetingDetector recording;
  recording.setRecording(true);
  EXPECT_EQ(recording.micInputChanged(true, "Zoom", 0), std::nullopt);
  recording.setRecording(false);
  EXPECT_TRUE(recording.callAppHoldsInput);  // the hold state survives setRecording
  EXPECT_TRUE(recording.micInputChanged(true, "Zoom", 2));
}

TEST(MeetingDetectorEndOfCall, OffersOnceAfterAnUnbrokenQuietStretch) {
  MeetingDetector detector;
  detector.setRecording(true);
  struct Step {
    double t;
    float me, other;
    bool offered;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Either side above the threshold breaks the quiet. After the loud report at 170 the count
  // starts at 171, so 350 is 179 s in and 351 reaches the required 180.
  const Step steps[] = {
      {0, 0.02f, 0.02f, false},     // equal to the threshold is quiet
      {170, 0.02f, 0.021f, false},  // one louder level restarts the count
      {171, 0, 0, false},
      {350, 0, 0, false},
      {351, 0, 0, true},            // 180 s after 171
      {400, 0, 0, false},           // once per recording
      {1000, 0, 0, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    EXPECT_EQ(detector.levels(s.me, s.other, s.t).has_value(), s.offered);
  }

  MeetingDetector withNaN;
  withNaN.setRecording(true);
  EXPECT_EQ(withNaN.levels(0, 0, 0), std::nullopt);
  // NaN > threshold is false, so a test for loudness alone would take NaN as quiet. It has to
  // clear quietSince, which moves the start of the stretch to 200 and the offer to 380.
  EXPECT_EQ(withNaN.levels(nan, 0, 100), std::nullopt);  // not a number is not quiet
  EXPECT_EQ(withNaN.quietSince, std::nullopt);
  EXPECT_EQ(withNaN.levels(0, 0, 200), std::nullopt);
  EXPECT_EQ(withNaN.quietSeconds(379), 179);
  EXPECT_EQ(withNaN.levels(0, 0, 380), DetectorPrompt::endOfCall());
  EXPECT_EQ(withNaN.quietSeconds(100), 0);  // never below 0
}

TEST(MeetingDetectorEndOfCall, WaitsWhileACallAppHoldsTheMicrophoneAndNeedsARecording) {
  MeetingDetector detector;
  detector.setRecording(true);
  detector.micInputChanged(true, "Zoom", 0);
  // Quiet goes far past 180 s, but the held microphone blocks the offer.
  for (double t = 0; t <= 600; t += 1) ASSERT_EQ(detector.levels(0, 0, t), std::nullopt);
  detector.micInputChanged(false, std::nullopt, 601);
  // The quiet time collected during the hold still counts, so the offer comes with the first
  // report after release instead of 180 s later.
  EXPECT_EQ(detector.levels(0, 0, 601.08), DetectorPrompt::endOfCall());
  detector.setRecording(true);  // a new recording may be offered again
  EXPECT_FALSE(detector.endPrompted);

  MeetingDetector idle;
  // Without a recording the levels are not tracked at all, so no quiet time can carry over into a
  // later recording.
  EXPECT_EQ(idle.levels(0, 0, 0), std::nullopt);
  EXPECT_EQ(idle.quietSince, std::nullopt);

  MeetingDetector zero;
  zero.settings.silenceSeconds = 0;
  zero.setRecording(true);
  EXPECT_TRUE(zero.levels(0, 0, 5));  // due on the first quiet report
}

TEST(DetectorPromptTexts, TitlesBodiesAndActions) {
  struct Case {
    DetectorPrompt prompt;
    std::string title, body, action;
  };
  // Event titles are trimmed, and one made only of blanks, U+3000 included, drops the comma and
  // title from the heading.
  const Case cases[] = {
      {DetectorPrompt::startForEvent("e", "  Weekly sync\n", MeetingPlatform::meet), "회의가 시작돼요, Weekly sync",
       "Google Meet 회의예요. 녹음을 시작할까요?", "녹음 시작"},
      {DetectorPrompt::startForEvent("e", " \u3000 ", MeetingPlatform::teams), "회의가 시작돼요",
       "Teams 회의예요. 녹음을 시작할까요?", "녹음 시작"},
      {DetectorPrompt::startForMicInUse("Zoom"), "통화가 시작된 것 같아요",
       "Zoom이(가) 마이크를 쓰고 있어요. 녹음을 시작할까요?", "녹음 시작"},
      {DetectorPrompt::endOfCall(), "통화가 끝난 것 같아요. 녹음을 마칠까요?", "3분 동안 아무 소리도 없었어요.", "녹음 종료"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.prompt.title(), c.title);
    EXPECT_EQ(c.prompt.body(), c.body);
    EXPECT_EQ(c.prompt.actionTitle(), c.action);
  }
}

TEST(MeetingLink, FirstTextWithAHostWinsAndMeetBeatsZoomBeatsTeams) {
  using Texts = std::vector<std::optional<std::string>>;
  struct Case {
    Texts texts;
    std::optional<MeetingPlatform> platform;
  };
  // The order of the texts decides first: a Zoom link in the first text beats a Teams link in the
  // second. Within one text the order is Meet, Zoom, Teams, wherever the hosts stand. Hosts match
  // without regard to case, missing and empty texts are skipped, and words such as "zoom call"
  // without a host do not count.
  const Case cases[] = {
      {{"https://MEET.GOOGLE.COM/abc-defg-hij"}, MeetingPlatform::meet},
      {{"https://us02web.zoom.us/j/1", "https://teams.microsoft.com/l/x"}, MeetingPlatform::zoom},
      {{std::nullopt, "", "https://teams.live.com/meet/1"}, MeetingPlatform::teams},
      {{"teams.microsoft.com zoom.us meet.google.com"}, MeetingPlatform::meet},
      {{"https://x.zoomgov.com/j/1"}, MeetingPlatform::zoom},
      {{"https://example.com/meet", "zoom call"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kvz::MeetingLink::platform(c.texts), c.platform);
  EXPECT_EQ(kvz::MeetingLink::platform(std::optional<std::string>("zoom.us/j/1")), MeetingPlatform::zoom);
  EXPECT_EQ(kvz::fromRawValue<MeetingPlatform>("teams"), MeetingPlatform::teams);
  // Raw values are case-sensitive, unlike the host search above.
  EXPECT_EQ(kvz::fromRawValue<MeetingPlatform>("Teams"), std::nullopt);
  EXPECT_EQ(kvz::displayName(MeetingPlatform::meet), "Google Meet");
}

}  // namespace
