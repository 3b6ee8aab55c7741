/*
 * Runs the live cleanup runner through whole chunks with scripted answers in place of the network
 * and the on-device model. The runner does no work itself: tick or flush returns a step, the
 * caller performs it and reports the result, and that call returns the next step until one is
 * finished. The helper drive plays the caller and records each request. The tests then check the
 * outcome, the session's counters and the last failure, and also calls that arrive while a chunk
 * is out or when none is.
 */
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/LiveCleanupRunner.h"

namespace {

using kvz::CaptionSpeaker;
using kvz::LiveCleanupFailure;
using kvz::LiveCleanupOutcome;
using kvz::LiveCleanupRequest;
using kvz::LiveCleanupResponse;
using kvz::LiveCleanupRunner;
using kvz::LiveCleanupStep;

// An error with neither status nor code. It is reported through serverErred, and the table below
// expects it to be kept as LiveCleanupFailure::unknown().
struct OtherError {};
using Answer = std::variant<LiveCleanupResponse, LiveCleanupFailure, OtherError>;

// The default summary "S" is what later requests are expected to carry as previousSummary.
LiveCleanupResponse cleaned(std::vector<LiveCleanupResponse::Paragraph> paragraphs, std::string summary = "S") {
  LiveCleanupResponse out;
  out.paragraphs = std::move(paragraphs);
  out.summary = std::move(summary);
  return out;
}

const LiveCleanupResponse kGood = cleaned({{"me", "Hello."}, {"far", "Hi."}});

// The on-device cleaner of a case: absent, present but unavailable, or answering (or failing
// with nullopt) when asked.
struct Cleaner {
  bool present = false;
  bool available = false;
  // Left empty, it makes an available cleaner fail when asked, which drive reports through
  // onDeviceFailed.
  std::optional<LiveCleanupResponse> answer;
};
const Cleaner kNoCleaner{};
const Cleaner kUnavailable{true, false, std::nullopt};
const Cleaner kCleans{true, true, cleaned({{"me", "Hello (device)."}}, "device summary")};
const Cleaner kCleanerThrows{true, true, std::nullopt};
// None of these paragraphs survives: "farSide" is not the spelling answers use, which is "far",
// the second has only blanks and the third names no speaker. An answer with nothing usable must
// end like a failure, with the raw captions kept.
const Cleaner kCleansNothingUsable{true, true, cleaned({{"farSide", "x"}, {"me", "   "}, {"", "y"}})};

// Performs the runner's steps with scripted answers, as the application's driver does with the
// network and the model.
struct Drive {
  LiveCleanupOutcome outcome = LiveCleanupOutcome::skipped;
  // Requests are kept in the order they were issued, a retry included, so a test can compare the
  // first with the resend.
  std::vector<LiveCleanupRequest> sent;
  std::vector<LiveCleanupRequest> cleanedOnDevice;
};

// The runner is taken by reference so that a test can drive several chunks through one session.
// The first step comes from the caller, which lets the same loop serve tick, flush and a step
// saved earlier.
Drive drive(LiveCleanupRunner& runner, LiveCleanupStep step, std::deque<Answer> answers, const Cleaner& cleaner) {
  Drive out;
  while (step.kind != LiveCleanupStep::Kind::finished) {
    // The runner must count as working from the first step until the finished one, whichever path
    // the chunk takes.
    EXPECT_TRUE(runner.working());
    switch (step.kind) {
      case LiveCleanupStep::Kind::send: {
        out.sent.push_back(step.request);
        // Popping an empty deque is undefined behaviour, so a runner that sends too often ends the
        // drive here, with the chunk still in flight and the outcome left at skipped.
        if (answers.empty()) {
          ADD_FAILURE() << "sent more often than scripted";
          return out;
        }
        // Copied, not referenced, because pop_front destroys the element while the answer is still
        // being read.
        const Answer answer = answers.front();
        answers.pop_front();
        if (const auto* response = std::get_if<LiveCleanupResponse>(&answer)) {
          step = runner.serverAnswered(*response);
        } else if (const auto* failure = std::get_if<LiveCleanupFailure>(&answer)) {
          step = runner.serverFailed(*failure);
        } else {
          step = runner.serverErred();
        }
        break;
      }
      case LiveCleanupStep::Kind::fallbackOnDevice:
        // The runner does not look for a cleaner itself; it is told whether one can be used. With
        // false, the table expects the chunk to end as rawOnly without a cleanOnDevice step.
        step = runner.fallback(cleaner.present && cleaner.available);
        break;
      case LiveCleanupStep::Kind::cleanOnDevice:
        out.cleanedOnDevice.push_back(step.request);
        step = cleaner.answer ? runner.onDeviceAnswered(*cleaner.answer) : runner.onDeviceFailed();
        break;
      // The loop condition rules this kind out; the case keeps the switch complete.
      case LiveCleanupStep::Kind::finished:
        break;
    }
  }
  // Leftover answers mean the runner gave up earlier than the script expected, for example without
  // its retry.
  EXPECT_TRUE(answers.empty()) << "scripted answers left over";
  EXPECT_FALSE(runner.working());
  out.outcome = step.outcome;
  return out;
}

// Two short lines, one from each speaker, that go out together as a single chunk with seq 0. The
// second has no time, so both forms are covered.
LiveCleanupRunner runnerWithLines() {
  LiveCleanupRunner runner("0F4B7C2E-1111-4222-8333-944445555666", "en-US");
  runner.append(CaptionSpeaker::me, "uh hello", 1.5);
  runner.append(CaptionSpeaker::farSide, "hi", std::nullopt);
  return runner;
}

struct Case {
  const char* name;
  std::deque<Answer> answers;
  Cleaner cleaner;
  LiveCleanupOutcome outcome;
  std::size_t sends;
  // Exactly one of these is 1 in each row, since a chunk ends in one way only. serverCalls counts
  // answers that were applied, not requests: "500 then 200" sends twice and counts one.
  std::int64_t serverCalls, onDeviceChunks, rawChunks;
  bool stopped;
  // The failure of the latest attempt, so 500 followed by 502 leaves the 502. A chunk the server
  // cleans in the end leaves none, even if its first attempt failed.
  std::optional<LiveCleanupFailure> lastFailure;
};

TEST(LiveCleanupRunner, OneChunkByAnswers) {
  const LiveCleanupFailure noResponse(std::nullopt, "no_response");
  // The rows pair each kind of failure with each state of the cleaner. For "401" a working cleaner
  // is offered on purpose: the session must stop without asking it. "418" is also kept raw with a
  // cleaner at hand, but leaves the session running.
  const std::vector<Case> cases{
      {"200", {kGood}, kNoCleaner, LiveCleanupOutcome::server, 1, 1, 0, 0, false, std::nullopt},
      {"500 then 200", {LiveCleanupFailure(500, "internal"), kGood}, kNoCleaner, LiveCleanupOutcome::server, 2,
       1, 0, 0, false, std::nullopt},
      {"error then 200", {OtherError{}, kGood}, kNoCleaner, LiveCleanupOutcome::server, 2, 1, 0, 0, false,
       std::nullopt},
      {"no status twice, cleaner", {noResponse, noResponse}, kCleans, LiveCleanupOutcome::onDevice, 2, 0, 1, 0,
       false, noResponse},
      {"no status twice, no cleaner", {noResponse, noResponse}, kNoCleaner, LiveCleanupOutcome::rawOnly, 2, 0, 0,
       1, false, noResponse},
      {"errors twice, cleaner", {OtherError{}, OtherError{}}, kCleans, LiveCleanupOutcome::onDevice, 2, 0, 1, 0,
       false, LiveCleanupFailure::unknown()},
      {"errors twice, no cleaner", {OtherError{}, OtherError{}}, kNoCleaner, LiveCleanupOutcome::rawOnly, 2, 0, 0,
       1, false, LiveCleanupFailure::unknown()},
      {"500 twice, unavailable cleaner", {LiveCleanupFailure(500, std::nullopt), LiveCleanupFailure(502, "x")},
       kUnavailable, LiveCleanupOutcome::rawOnly, 2, 0, 0, 1, false, LiveCleanupFailure(502, "x")},
      {"401", {LiveCleanupFailure(401, "unauthorized")}, kCleans, LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, true,
       LiveCleanupFailure(401, "unauthorized")},
      {"400", {LiveCleanupFailure(400, "bad_request")}, kCleans, LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, true,
       LiveCleanupFailure(400, "bad_request")},
      {"418 leaves raw without stopping", {LiveCleanupFailure(418, std::nullopt)}, kCleans,
       LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, LiveCleanupFailure(418, std::nullopt)},
      {"429 goes to the cleaner at once", {LiveCleanupFailure(429, "rate_limited")}, kCleans,
       LiveCleanupOutcome::onDevice, 1, 0, 1, 0, false, LiveCleanupFailure(429, "rate_limited")},
      {"503 unreadable, cleaner unavailable", {LiveCleanupFailure(503, "unreadable_response")}, kUnavailable,
       LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, LiveCleanupFailure(503, "unreadable_response")},
      {"429, cleaner throws", {LiveCleanupFailure(429, std::nullopt)}, kCleanerThrows,
       LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, LiveCleanupFailure(429, std::nullopt)},
      {"429, cleaner gives unknown speakers and blanks", {LiveCleanupFailure(429, std::nullopt)},
       kCleansNothingUsable, LiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false,
       LiveCleanupFailure(429, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner for each row, because counters, seq and the stopped flag last as long as the
    // session.
    LiveCleanupRunner runner = runnerWithLines();
    const Drive result = drive(runner, runner.tick(), c.answers, c.cleaner);
    EXPECT_EQ(result.outcome, c.outcome);
    ASSERT_EQ(result.sent.size(), c.sends);
    // A resend must equal the first request in every field, seq included, so that both stand for
    // the same chunk.
    for (const LiveCleanupRequest& request : result.sent) EXPECT_EQ(request, result.sent.front());
    EXPECT_EQ(result.sent.front().seq, 0);
    EXPECT_EQ(result.sent.front().lines.size(), 2u);
    const auto& session = runner.session();
    EXPECT_EQ(session.serverCalls, c.serverCalls);
    EXPECT_EQ(session.onDeviceChunks, c.onDeviceChunks);
    EXPECT_EQ(session.rawChunks, c.rawChunks);
    EXPECT_EQ(session.stopped, c.stopped);
    // The number moves on however the chunk ended, raw captions included, so the next chunk never
    // reuses it.
    EXPECT_EQ(session.seq, 1);
    EXPECT_FALSE(session.hasInFlight());
    EXPECT_EQ(runner.lastFailure(), c.lastFailure);
    for (const LiveCleanupRequest& work : result.cleanedOnDevice) {
      // The device sees the chunk's lines with the session's locale.
      EXPECT_EQ(work.lines, result.sent.front().lines);
      EXPECT_EQ(work.locale, "en-US");
    }
  }
}

TEST(LiveCleanupRunner, ResendsTheSameRequestAndHandsTheSummaryOn) {
  LiveCleanupRunner runner = runnerWithLines();
  // This first chunk only serves to store the summary "S" that the requests below must hand on.
  drive(runner, runner.tick(), {kGood}, kNoCleaner);
  runner.append(CaptionSpeaker::me, "next", 3.0);
  const Drive second = drive(runner, runner.tick(), {LiveCleanupFailure(500, std::nullopt), kGood}, kNoCleaner);
  ASSERT_EQ(second.sent.size(), 2u);
  EXPECT_EQ(second.sent[0].seq, 1);
  EXPECT_EQ(second.sent[1], second.sent[0]);
  EXPECT_EQ(second.sent[0].previousSummary, "S");

  runner.append(CaptionSpeaker::me, "third", 4.0);
  // 429 goes straight to the device, whose request must carry the server's last summary too. The
  // device's own summary then replaces it in the session.
  const Drive third = drive(runner, runner.tick(), {LiveCleanupFailure(429, std::nullopt)}, kCleans);
  ASSERT_EQ(third.cleanedOnDevice.size(), 1u);
  EXPECT_EQ(third.cleanedOnDevice[0].previousSummary, "S");
  EXPECT_EQ(third.cleanedOnDevice[0].lines.front().text, "third");
  EXPECT_EQ(runner.session().summary, "device summary");
}

// 401 stops the session for good. Lines are still accepted afterwards, so the skipped steps below
// come from the stop and not from an empty queue.
TEST(LiveCleanupRunner, StoppedSessionSkipsTickAndFlushWhileLinesArrive) {
  LiveCleanupRunner runner = runnerWithLines();
  drive(runner, runner.tick(), {LiveCleanupFailure(401, std::nullopt)}, kCleans);
  runner.append(CaptionSpeaker::me, "still talking", 9.0);
  EXPECT_TRUE(runner.hasPending());
  EXPECT_EQ(runner.tick(), LiveCleanupStep::finished(LiveCleanupOutcome::skipped));
  EXPECT_EQ(runner.flush(), LiveCleanupStep::finished(LiveCleanupOutcome::skipped));
  EXPECT_FALSE(runner.working());
}

TEST(LiveCleanupRunner, CallsBetweenStepsFindTheChunkInFlight) {
  LiveCleanupRunner runner = runnerWithLines();
  // The step is held back instead of performed at once, which leaves the chunk in flight for the
  // calls that follow.
  const LiveCleanupStep first = runner.tick();
  ASSERT_EQ(first.kind, LiveCleanupStep::Kind::send);
  EXPECT_TRUE(runner.panelView().working);

  // While the request is out: lines still queue, tick and flush take nothing, and the flush is spent.
  runner.append(CaptionSpeaker::farSide, "late line", 7.0);
  EXPECT_EQ(runner.tick().outcome, LiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.flush().outcome, LiveCleanupOutcome::skipped);
  EXPECT_TRUE(runner.working());

  // Carrying on from the saved step shows that the refused tick and flush did not disturb the
  // chunk.
  EXPECT_EQ(drive(runner, first, {kGood}, kNoCleaner).outcome, LiveCleanupOutcome::server);
  EXPECT_FALSE(runner.panelView().working);
  // The one flush was used up while the request was out, although it sent nothing then.
  EXPECT_EQ(runner.flush().outcome, LiveCleanupOutcome::skipped);

  // The late line goes with the next chunk.
  const Drive next = drive(runner, runner.tick(), {kGood}, kNoCleaner);
  ASSERT_EQ(next.sent.size(), 1u);
  EXPECT_EQ(next.sent[0].seq, 1);
  ASSERT_EQ(next.sent[0].lines.size(), 1u);
  EXPECT_EQ(next.sent[0].lines[0].text, "late line");
}

// With no lines, tick must finish at once and leave the runner idle. A flush works once per
// session, so the line added after it stays queued.
TEST(LiveCleanupRunner, FlushSendsOnceAndTickWithNothingPendingStaysIdle) {
  LiveCleanupRunner empty("A", "ko-KR");
  EXPECT_EQ(empty.tick().outcome, LiveCleanupOutcome::skipped);
  EXPECT_FALSE(empty.working());

  LiveCleanupRunner runner = runnerWithLines();
  const Drive flushed = drive(runner, runner.flush(), {kGood}, kNoCleaner);
  EXPECT_EQ(flushed.outcome, LiveCleanupOutcome::server);
  runner.append(CaptionSpeaker::me, "after", 2.0);
  EXPECT_EQ(runner.flush().outcome, LiveCleanupOutcome::skipped);
}

TEST(LiveCleanupRunner, ResultsWithoutAChunkInFlightChangeNothing) {
  LiveCleanupRunner runner = runnerWithLines();
  // Lines are queued but no chunk was taken, so results that arrive now belong to nothing. The
  // snapshot proves that even a 401, which would normally stop the session, leaves no trace.
  const auto before = runner.session();
  EXPECT_EQ(runner.serverAnswered(kGood).outcome, LiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.serverFailed(LiveCleanupFailure(401, std::nullopt)).outcome, LiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.onDeviceAnswered(kGood).outcome, LiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.session(), before);
  EXPECT_FALSE(runner.lastFailure());
}

}  // namespace
