/*
 * Checks how a recording window is matched to one call, and how that call is turned into the
 * payload sent with the recording. The matcher tests are table-driven: each row gives calls, a
 * window and the expected call id. The payload tests then cover which intervals and participants
 * survive, the size caps, and the JSON text with its byte limit. Both groups start from one helper
 * that builds a call passing every usability check, and spoil or extend it as needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KVZCore/Meet/MeetCallMatcher.h"
#include "KVZCore/Meet/MeetingMetaPayload.h"

using kvz::MeetCall;
using kvz::MeetCallMatcher;
using kvz::MeetingMetaPayload;
using kvz::MeetSpeakingInterval;

namespace {

// One participant speaks for the whole call, so a test that changes a single property knows that
// this property caused the result.
MeetCall usableCall(std::string id, double start, double end) {
  MeetCall call;
  call.callId = std::move(id);
  call.startedAtMs = start;
  call.endedAtMs = end;
  call.participants = {"Ann"};
  call.speakerTimeline = {{"Ann", start, end}};
  return call;
}

// Reduces a match to its id, so that table rows can state the expectation as an id or nullopt.
std::optional<std::string> matchedId(const std::vector<MeetCall>& calls, double start, double end) {
  const auto call = MeetCallMatcher::match(calls, start, end);
  return call ? std::optional(call->callId) : std::nullopt;
}

TEST(MeetCallMatcher, PicksTheOneUsableCallCoveringHalfTheWindow) {
  // Each of these four calls lacks just one thing a usable call has, and each would otherwise
  // cover the whole 0 to 1000 window.
  MeetCall broken = usableCall("broken", 0, 1000);
  broken.selectorsBroken = true;
  MeetCall unfinished = usableCall("open", 0, 1000);
  unfinished.endedAtMs.reset();
  MeetCall silent = usableCall("silent", 0, 1000);
  silent.speakerTimeline.clear();
  MeetCall alone = usableCall("alone", 0, 1000);
  alone.participants.clear();

  struct Case {
    const char* name;
    std::vector<MeetCall> calls;
    double start, end;
    std::optional<std::string> expected;
  };
  // A call must cover at least half of the window: 500 of 1000 ms matches, while the next double
  // below 500 does not. Two calls that each cover half are ambiguous, so neither is chosen.
  // Unusable calls are left out before that count, which is why "b" still wins beside a broken
  // call spanning the full window.
  const Case cases[] = {
      {"zero-length window", {usableCall("a", 0, 1000)}, 500, 500, std::nullopt},
      {"inverted window", {usableCall("a", 0, 1000)}, 600, 500, std::nullopt},
      {"NaN window", {usableCall("a", 0, 1000)}, NAN, 500, std::nullopt},
      {"exactly half", {usableCall("a", 0, 500)}, 0, 1000, "a"},
      {"a hair less than half", {usableCall("a", 0, std::nextafter(500.0, 0.0))}, 0, 1000, std::nullopt},
      {"inside a long call", {usableCall("a", -1e9, 1e9)}, 0, 1000, "a"},
      {"two back-to-back halves", {usableCall("a", 0, 500), usableCall("b", 500, 1000)}, 0, 1000, std::nullopt},
      {"one half broken", {broken, usableCall("b", 500, 1000)}, 0, 1000, "b"},
      {"unusable calls never match", {unfinished, silent, alone, broken}, 0, 1000, std::nullopt},
      {"no calls", {}, 0, 1000, std::nullopt},
      {"disjoint", {usableCall("a", 2000, 3000)}, 0, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchedId(c.calls, c.start, c.end), c.expected);
  }
  // A call without an end has no measurable overlap, so the result is 0 even though it starts
  // inside the window.
  EXPECT_EQ(MeetCallMatcher::overlapMs(unfinished, 0, 1000), 0);
}

TEST(MeetingMetaPayload, KeepsIntervalsEndingAfterTheStartSortedAndTheirSpeakers) {
  MeetCall call = usableCall("c", 0, 10000);
  call.participants = {"Cy", "Bob", "Ann", "Quiet"};
  call.speakerTimeline = {{"Bob", 3000, 4000}, {"Ann", 500, 1000}, {"Cy", 900, 1500},
                          {"Ghost", 2000, 2500}, {"Bob", 3000, 3100}, {"Ann", 20000, 21000}};
  const auto payload = MeetingMetaPayload::make(call, 1000);
  ASSERT_TRUE(payload);
  // The interval ending at the start is gone; the one spanning it keeps its start; equal starts
  // keep their order; a name outside the participants stays in the timeline only.
  const std::vector<MeetSpeakingInterval> timeline = {
      {"Cy", 900, 1500}, {"Ghost", 2000, 2500}, {"Bob", 3000, 4000}, {"Bob", 3000, 3100}, {"Ann", 20000, 21000}};
  EXPECT_EQ(payload->speakerTimeline, timeline);
  // Ann loses the interval that ends at 1000 but stays because of the one at 20000, while Quiet
  // has no interval at all. The order is that of the call's participants, not of who spoke first.
  EXPECT_EQ(payload->participants, (std::vector<std::string>{"Cy", "Bob", "Ann"}));
  EXPECT_EQ(payload->platform, "meet");
  EXPECT_EQ(payload->recordingStartedAtMs, 1000);

  EXPECT_FALSE(MeetingMetaPayload::make(call, 30000));  // nothing ends after the start
  // Intervals remain here, but none belongs to a listed participant.
  call.participants = {"Quiet"};
  EXPECT_FALSE(MeetingMetaPayload::make(call, 0));  // nobody who spoke
  // The interval from 0 to 1 would qualify, so the broken flag alone causes the refusal.
  MeetCall broken = usableCall("b", 0, 1);
  broken.selectorsBroken = true;
  EXPECT_FALSE(MeetingMetaPayload::make(broken, 0));
}

TEST(MeetingMetaPayload, CapsIntervalsBeforeParticipants) {
  MeetCall call = usableCall("c", 0, 1e9);
  call.participants.clear();
  call.speakerTimeline.clear();
  for (int i = 0; i < 60; ++i) call.participants.push_back("P" + std::to_string(i));
  // 5000 intervals of P0..P54 first, then later ones of P55..P59 that fall past the cap.
  for (int i = 0; i < 5000; ++i) call.speakerTimeline.push_back({"P" + std::to_string(i % 55), double(i + 1), double(i + 2)});
  // Starting at 1e8 sorts these behind the whole first block.
  for (int i = 55; i < 60; ++i) call.speakerTimeline.push_back({"P" + std::to_string(i), 1e8, 1e8 + 1});
  const auto payload = MeetingMetaPayload::make(call, 0);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->speakerTimeline.size(), 5000u);
  ASSERT_EQ(payload->participants.size(), 50u);
  // The kept intervals name 55 speakers, P0 to P54, and the participant cap keeps the first 50 of
  // them.
  EXPECT_EQ(payload->participants.back(), "P49");
}

TEST(MeetingMetaPayload, JsonTextIsCompactWithPlainSlashesAndAtMost64KiB) {
  MeetingMetaPayload payload;
  payload.participants = {"A/B \"q\""};
  payload.speakerTimeline = {{"A/B \"q\"", 1, 2.5}};
  payload.recordingStartedAtMs = 1700000000000;
  const auto text = payload.jsonString();
  ASSERT_TRUE(text);
  // Keys come out in alphabetical order, whole times keep a ".0", and the slash is not escaped.
  EXPECT_EQ(*text,
            R"({"participants":["A/B \"q\""],"platform":"meet","recordingStartedAtMs":1700000000000.0,)"
            R"("speakerTimeline":[{"endMs":2.5,"name":"A/B \"q\"","startMs":1.0}]})");
  EXPECT_EQ(kvz::wire::decode<MeetingMetaPayload>(kvz::json::parse(*text)), payload);

  // Fill a name so that the text is exactly at, then one byte over, the limit.
  payload.participants = {"x"};
  payload.speakerTimeline = {{"x", 1, 2}};
  const std::size_t base = payload.jsonString()->size();
  // Each 'y' takes one byte in the JSON, so adding as many as the limit exceeds the base text
  // lands exactly on the limit, however they are divided between the two names.
  const std::string filler(MeetingMetaPayload::maxEncodedBytes - base, 'y');
  payload.participants = {"x" + filler.substr(0, filler.size() / 2)};
  payload.speakerTimeline = {{"x" + filler.substr(filler.size() / 2), 1, 2}};
  ASSERT_TRUE(payload.jsonString());
  EXPECT_EQ(payload.jsonString()->size(), MeetingMetaPayload::maxEncodedBytes);
  payload.participants[0] += "y";
  EXPECT_FALSE(payload.jsonString());

  payload.recordingStartedAtMs = NAN;
  EXPECT_FALSE(payload.jsonString());
}

}  // namespace
