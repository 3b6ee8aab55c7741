#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/MacLiveCleanupRunner.h"

namespace {

using kvz::MacCaptionSpeaker;
using kvz::MacLiveCleanupFailure;
using kvz::MacLiveCleanupOutcome;
using kvz::MacLiveCleanupRequest;
using kvz::MacLiveCleanupResponse;
using kvz::MacLiveCleanupRunner;
using kvz::MacLiveCleanupStep;

struct OtherError {};
using Answer = std::variant<MacLiveCleanupResponse, MacLiveCleanupFailure, OtherError>;

MacLiveCleanupResponse cleaned(std::vector<MacLiveCleanupResponse::Paragraph> paragraphs, std::string summary = "S") {
  MacLiveCleanupResponse out;
  out.paragraphs = std::move(paragraphs);
  out.summary = std::move(summary);
  return out;
}

const MacLiveCleanupResponse kGood = cleaned({{"me", "Hello."}, {"far", "Hi."}});

// The on-device cleaner of a case: absent, present but unavailable, or answering (or failing
// with nullopt) when asked.
struct Cleaner {
  bool present = false;
  bool available = false;
  std::optional<MacLiveCleanupResponse> answer;
};
const Cleaner kNoCleaner{};
const Cleaner kUnavailable{true, false, std::nullopt};
const Cleaner kCleans{true, true, cleaned({{"me", "Hello (device)."}}, "device summary")};
const Cleaner kCleanerThrows{true, true, std::nullopt};
const Cleaner kCleansNothingUsable{true, true, cleaned({{"farSide", "x"}, {"me", "   "}, {"", "y"}})};

// Performs the runner's steps with scripted answers, as the application's driver does with the
// network and the model.
struct Drive {
  MacLiveCleanupOutcome outcome = MacLiveCleanupOutcome::skipped;
  std::vector<MacLiveCleanupRequest> sent;
  std::vector<MacLiveCleanupRequest> cleanedOnDevice;
};

Drive drive(MacLiveCleanupRunner& runner, MacLiveCleanupStep step, std::deque<Answer> answers, const Cleaner& cleaner) {
  Drive out;
  while (step.kind != MacLiveCleanupStep::Kind::finished) {
    EXPECT_TRUE(runner.working());
    switch (step.kind) {
      case MacLiveCleanupStep::Kind::send: {
        out.sent.push_back(step.request);
        if (answers.empty()) {
          ADD_FAILURE() << "sent more often than scripted";
          return out;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        if (const auto* response = std::get_if<MacLiveCleanupResponse>(&answer)) {
          step = runner.serverAnswered(*response);
        } else if (const auto* failure = std::get_if<MacLiveCleanupFailure>(&answer)) {
          step = runner.serverFailed(*failure);
        } else {
          step = runner.serverErred();
        }
        break;
      }
      case MacLiveCleanupStep::Kind::fallbackOnDevice:
        step = runner.fallback(cleaner.present && cleaner.available);
        break;
      case MacLiveCleanupStep::Kind::cleanOnDevice:
        out.cleanedOnDevice.push_back(step.request);
        step = cleaner.answer ? runner.onDeviceAnswered(*cleaner.answer) : runner.onDeviceFailed();
        break;
      case MacLiveCleanupStep::Kind::finished:
        break;
    }
  }
  EXPECT_TRUE(answers.empty()) << "scripted answers left over";
  EXPECT_FALSE(runner.working());
  out.outcome = step.outcome;
  return out;
}

MacLiveCleanupRunner runnerWithLines() {
  MacLiveCleanupRunner runner("0F4B7C2E-1111-4222-8333-944445555666", "en-US");
  runner.append(MacCaptionSpeaker::me, "uh hello", 1.5);
  runner.append(MacCaptionSpeaker::farSide, "hi", std::nullopt);
  return runner;
}

struct Case {
  const char* name;
  std::deque<Answer> answers;
  Cleaner cleaner;
  MacLiveCleanupOutcome outcome;
  std::size_t sends;
  std::int64_t serverCalls, onDeviceChunks, rawChunks;
  bool stopped;
  std::optional<MacLiveCleanupFailure> lastFailure;
};

TEST(MacLiveCleanupRunner, OneChunkByAnswers) {
  const MacLiveCleanupFailure noResponse(std::nullopt, "no_response");
  const std::vector<Case> cases{
      {"200", {kGood}, kNoCleaner, MacLiveCleanupOutcome::server, 1, 1, 0, 0, false, std::nullopt},
      {"500 then 200", {MacLiveCleanupFailure(500, "internal"), kGood}, kNoCleaner, MacLiveCleanupOutcome::server, 2,
       1, 0, 0, false, std::nullopt},
      {"error then 200", {OtherError{}, kGood}, kNoCleaner, MacLiveCleanupOutcome::server, 2, 1, 0, 0, false,
       std::nullopt},
      {"no status twice, cleaner", {noResponse, noResponse}, kCleans, MacLiveCleanupOutcome::onDevice, 2, 0, 1, 0,
       false, noResponse},
      {"no status twice, no cleaner", {noResponse, noResponse}, kNoCleaner, MacLiveCleanupOutcome::rawOnly, 2, 0, 0,
       1, false, noResponse},
      {"errors twice, cleaner", {OtherError{}, OtherError{}}, kCleans, MacLiveCleanupOutcome::onDevice, 2, 0, 1, 0,
       false, MacLiveCleanupFailure::unknown()},
      {"errors twice, no cleaner", {OtherError{}, OtherError{}}, kNoCleaner, MacLiveCleanupOutcome::rawOnly, 2, 0, 0,
       1, false, MacLiveCleanupFailure::unknown()},
      {"500 twice, unavailable cleaner", {MacLiveCleanupFailure(500, std::nullopt), MacLiveCleanupFailure(502, "x")},
       kUnavailable, MacLiveCleanupOutcome::rawOnly, 2, 0, 0, 1, false, MacLiveCleanupFailure(502, "x")},
      {"401", {MacLiveCleanupFailure(401, "unauthorized")}, kCleans, MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, true,
       MacLiveCleanupFailure(401, "unauthorized")},
      {"400", {MacLiveCleanupFailure(400, "bad_request")}, kCleans, MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, true,
       MacLiveCleanupFailure(400, "bad_request")},
      {"418 leaves raw without stopping", {MacLiveCleanupFailure(418, std::nullopt)}, kCleans,
       MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, MacLiveCleanupFailure(418, std::nullopt)},
      {"429 goes to the cleaner at once", {MacLiveCleanupFailure(429, "rate_limited")}, kCleans,
       MacLiveCleanupOutcome::onDevice, 1, 0, 1, 0, false, MacLiveCleanupFailure(429, "rate_limited")},
      {"503 unreadable, cleaner unavailable", {MacLiveCleanupFailure(503, "unreadable_response")}, kUnavailable,
       MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, MacLiveCleanupFailure(503, "unreadable_response")},
      {"429, cleaner throws", {MacLiveCleanupFailure(429, std::nullopt)}, kCleanerThrows,
       MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false, MacLiveCleanupFailure(429, std::nullopt)},
      {"429, cleaner gives unknown speakers and blanks", {MacLiveCleanupFailure(429, std::nullopt)},
       kCleansNothingUsable, MacLiveCleanupOutcome::rawOnly, 1, 0, 0, 1, false,
       MacLiveCleanupFailure(429, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacLiveCleanupRunner runner = runnerWithLines();
    const Drive result = drive(runner, runner.tick(), c.answers, c.cleaner);
    EXPECT_EQ(result.outcome, c.outcome);
    ASSERT_EQ(result.sent.size(), c.sends);
    for (const MacLiveCleanupRequest& request : result.sent) EXPECT_EQ(request, result.sent.front());
    EXPECT_EQ(result.sent.front().seq, 0);
    EXPECT_EQ(result.sent.front().lines.size(), 2u);
    const auto& session = runner.session();
    EXPECT_EQ(session.serverCalls, c.serverCalls);
    EXPECT_EQ(session.onDeviceChunks, c.onDeviceChunks);
    EXPECT_EQ(session.rawChunks, c.rawChunks);
    EXPECT_EQ(session.stopped, c.stopped);
    EXPECT_EQ(session.seq, 1);
    EXPECT_FALSE(session.hasInFlight());
    EXPECT_EQ(runner.lastFailure(), c.lastFailure);
    for (const MacLiveCleanupRequest& work : result.cleanedOnDevice) {
      // The device sees the chunk's lines with the session's locale.
      EXPECT_EQ(work.lines, result.sent.front().lines);
      EXPECT_EQ(work.locale, "en-US");
    }
  }
}

TEST(MacLiveCleanupRunner, ResendsTheSameRequestAndHandsTheSummaryOn) {
  MacLiveCleanupRunner runner = runnerWithLines();
  drive(runner, runner.tick(), {kGood}, kNoCleaner);
  runner.append(MacCaptionSpeaker::me, "next", 3.0);
  const Drive second = drive(runner, runner.tick(), {MacLiveCleanupFailure(500, std::nullopt), kGood}, kNoCleaner);
  ASSERT_EQ(second.sent.size(), 2u);
  EXPECT_EQ(second.sent[0].seq, 1);
  EXPECT_EQ(second.sent[1], second.sent[0]);
  EXPECT_EQ(second.sent[0].previousSummary, "S");

  runner.append(MacCaptionSpeaker::me, "third", 4.0);
  const Drive third = drive(runner, runner.tick(), {MacLiveCleanupFailure(429, std::nullopt)}, kCleans);
  ASSERT_EQ(third.cleanedOnDevice.size(), 1u);
  EXPECT_EQ(third.cleanedOnDevice[0].previousSummary, "S");
  EXPECT_EQ(third.cleanedOnDevice[0].lines.front().text, "third");
  EXPECT_EQ(runner.session().summary, "device summary");
}

TEST(MacLiveCleanupRunner, StoppedSessionSkipsTickAndFlushWhileLinesArrive) {
  MacLiveCleanupRunner runner = runnerWithLines();
  drive(runner, runner.tick(), {MacLiveCleanupFailure(401, std::nullopt)}, kCleans);
  runner.append(MacCaptionSpeaker::me, "still talking", 9.0);
  EXPECT_TRUE(runner.hasPending());
  EXPECT_EQ(runner.tick(), MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped));
  EXPECT_EQ(runner.flush(), MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped));
  EXPECT_FALSE(runner.working());
}

TEST(MacLiveCleanupRunner, CallsBetweenStepsFindTheChunkInFlight) {
  MacLiveCleanupRunner runner = runnerWithLines();
  const MacLiveCleanupStep first = runner.tick();
  ASSERT_EQ(first.kind, MacLiveCleanupStep::Kind::send);
  EXPECT_TRUE(runner.panelView().working);

  // While the request is out: lines still queue, tick and flush take nothing, and the flush is spent.
  runner.append(MacCaptionSpeaker::farSide, "late line", 7.0);
  EXPECT_EQ(runner.tick().outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.flush().outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_TRUE(runner.working());

  EXPECT_EQ(drive(runner, first, {kGood}, kNoCleaner).outcome, MacLiveCleanupOutcome::server);
  EXPECT_FALSE(runner.panelView().working);
  EXPECT_EQ(runner.flush().outcome, MacLiveCleanupOutcome::skipped);

  // The late line goes with the next chunk.
  const Drive next = drive(runner, runner.tick(), {kGood}, kNoCleaner);
  ASSERT_EQ(next.sent.size(), 1u);
  EXPECT_EQ(next.sent[0].seq, 1);
  ASSERT_EQ(next.sent[0].lines.size(), 1u);
  EXPECT_EQ(next.sent[0].lines[0].text, "late line");
}

TEST(MacLiveCleanupRunner, FlushSendsOnceAndTickWithNothingPendingStaysIdle) {
  MacLiveCleanupRunner empty("A", "ko-KR");
  EXPECT_EQ(empty.tick().outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_FALSE(empty.working());

  MacLiveCleanupRunner runner = runnerWithLines();
  const Drive flushed = drive(runner, runner.flush(), {kGood}, kNoCleaner);
  EXPECT_EQ(flushed.outcome, MacLiveCleanupOutcome::server);
  runner.append(MacCaptionSpeaker::me, "after", 2.0);
  EXPECT_EQ(runner.flush().outcome, MacLiveCleanupOutcome::skipped);
}

TEST(MacLiveCleanupRunner, ResultsWithoutAChunkInFlightChangeNothing) {
  MacLiveCleanupRunner runner = runnerWithLines();
  const auto before = runner.session();
  EXPECT_EQ(runner.serverAnswered(kGood).outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.serverFailed(MacLiveCleanupFailure(401, std::nullopt)).outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.onDeviceAnswered(kGood).outcome, MacLiveCleanupOutcome::skipped);
  EXPECT_EQ(runner.session(), before);
  EXPECT_FALSE(runner.lastFailure());
}

}  // namespace
