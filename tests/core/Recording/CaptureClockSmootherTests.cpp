#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Recording/CaptureClockSmoother.h"

using kvz::CaptureClockSmoother;
using Decision = CaptureClockSmoother::Decision;

namespace {

// Host times in the tables are milliseconds after an origin far from 0, at 1000 frames per second,
// so a block of 100 frames lasts 100 ms.
constexpr std::uint64_t kOrigin = 5'000'000'000'000ULL;  // 5000 s in nanoseconds
std::uint64_t at(double ms) { return kOrigin + static_cast<std::uint64_t>(static_cast<std::int64_t>(ms * 1e6)); }
double ms(std::uint64_t t) { return (static_cast<double>(t) - static_cast<double>(kOrigin)) / 1e6; }

struct Block {
  double estimateMs;
  std::int64_t frames;
  double nowMs;
  bool lostData;
  double stampMs;
  Decision decision;
};

struct Scenario {
  std::string name;
  std::vector<Block> blocks;
};

TEST(CaptureClockSmoother, StampsBlocksOfAStream) {
  const Scenario scenarios[] = {
      {"millisecond jitter keeps blocks back to back",
       {{0, 100, 150, false, 0, Decision::anchored},
        {101, 100, 251, false, 100, Decision::contiguous},
        {199.2, 100, 349, false, 200, Decision::contiguous},
        {301.5, 100, 452, false, 300, Decision::contiguous},
        {399.1, 100, 549, false, 400, Decision::contiguous}}},
      {"a pause in delivery as long as the jump (an idle monitor) re-anchors at the estimate at once",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {900, 100, 1050, false, 900, Decision::deliveryJump},
        {1000.5, 100, 1150, false, 1000, Decision::contiguous}}},
      {"a long pause re-anchors even when the latency around it changed by more than the gap",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {2150, 100, 2350, false, 2150, Decision::deliveryJump}}},
      {"one block handed out late beside estimates that lay off already moves nothing",
       {{0, 100, 150, false, 0, Decision::anchored},
        {140, 100, 250, false, 100, Decision::glitch},
        {240, 100, 350, false, 200, Decision::glitch},
        {340, 100, 490, false, 300, Decision::glitch},
        {440, 100, 550, false, 400, Decision::glitch}}},
      {"a pause that does not match the jump moves nothing",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {240, 100, 550, false, 200, Decision::glitch},
        {300, 100, 650, false, 300, Decision::contiguous}}},
      {"data lost by the stream re-anchors even when the jump is small",
       {{0, 100, 150, false, 0, Decision::anchored},
        {110, 100, 260, true, 110, Decision::anchored},
        {210, 100, 360, false, 210, Decision::contiguous}}},
      {"a new stream (an output switch) whose first estimate lies on the audio placed continues after it",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {150, 100, 300, true, 200, Decision::anchored},
        {300, 100, 400, false, 300, Decision::contiguous}}},
      {"a single estimate far back is a glitch: placed back to back, nothing dropped",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {170, 100, 350, false, 200, Decision::glitch},
        {300.5, 100, 450, false, 300, Decision::contiguous},
        {399, 100, 550, false, 400, Decision::contiguous}}},
      {"a single estimate far ahead without a pause in delivery is a glitch: no silence inserted",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {232, 100, 350, false, 200, Decision::glitch},
        {300, 100, 450, false, 300, Decision::contiguous}}},
      {"estimates that stay off for a long while still place nothing",
       {{0, 100, 150, false, 0, Decision::anchored},
        {140, 100, 250, false, 100, Decision::glitch},
        {240, 100, 350, false, 200, Decision::glitch},
        {340, 100, 450, false, 300, Decision::glitch},
        {440, 100, 550, false, 400, Decision::glitch},
        {540, 100, 650, false, 500, Decision::glitch}}},
      {"a jump back that the delivery shows too (a stretch handed out again) re-anchors at once",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {150, 100, 300, false, 150, Decision::deliveryJump},
        {250.5, 100, 400, false, 250, Decision::contiguous}}},
      {"a first estimate stale by 0.7 s moves once two later estimates agree on a later time",
       {{0, 100, 800, false, 0, Decision::anchored},
        {800, 100, 900, false, 100, Decision::glitch},
        {900, 100, 1000, false, 900, Decision::staleAnchor},
        {1000.5, 100, 1100, false, 1000, Decision::contiguous},
        {1100, 100, 1200, false, 1100, Decision::contiguous}}},
      {"later estimates that disagree among themselves leave the anchor where it is",
       {{0, 100, 800, false, 0, Decision::anchored},
        {800, 100, 900, false, 100, Decision::glitch},
        {500, 100, 1000, false, 200, Decision::glitch},
        {1000, 100, 1100, false, 300, Decision::glitch}}},
      {"a first estimate in the future is placed when the block was handed out",
       {{100, 100, 60, false, 60, Decision::anchored}}},
      {"a monitor's frames come ahead of time: after the anchor they simply follow on",
       {{1000, 100, 980, false, 980, Decision::anchored},
        {1100, 100, 1083, false, 1080, Decision::contiguous},
        {1200.5, 100, 1181, false, 1180, Decision::contiguous},
        {1300, 100, 1278, false, 1280, Decision::contiguous},
        {1400, 100, 1385, false, 1380, Decision::contiguous}}},
      {"a block read late carries every frame: placed back to back",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {200, 400, 750, false, 200, Decision::contiguous},
        {600, 100, 760, false, 600, Decision::contiguous}}},
      {"a server that stalled 0.4 s and then handed out all it held, its estimate stale: back to back",
       {{0, 100, 150, false, 0, Decision::anchored},
        {100, 100, 250, false, 100, Decision::contiguous},
        {285, 100, 750, false, 200, Decision::glitch},
        {300, 300, 760, false, 300, Decision::contiguous},
        {600, 100, 770, false, 600, Decision::contiguous}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    CaptureClockSmoother smoother({.sampleRate = 1000, .ticksPerSecond = 1e9, .gapSeconds = 0.025});
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      const Block& b = s.blocks[i];
      const kvz::BlockTime time = smoother.stamp(at(b.estimateMs), b.frames, at(b.nowMs), b.lostData);
      EXPECT_DOUBLE_EQ(ms(time.hostTime), b.stampMs);
      EXPECT_EQ(smoother.lastDecision(), b.decision);
      EXPECT_EQ(time.continuous, b.decision == Decision::contiguous || b.decision == Decision::glitch);
    }
  }
}

TEST(CaptureClockSmoother, AStreamThatSkippedGoesOnThatMuchAfterWhereItEnded) {
  // Blocks of 100 ms at 1000 Hz; before the third, the stream threw away 85 ms (a server moved
  // it), which its estimate may or may not show: the skip, not the estimate, places it.
  struct Case {
    const char* name;
    double estimateMs;
    bool lostData;
    double stampMs;
    Decision decision;
  };
  const Case cases[] = {
      {"an estimate that does not show the skip", 200, false, 285, Decision::skipped},
      {"an estimate further on", 330, false, 285, Decision::skipped},
      {"an estimate on the audio already placed", 150, false, 285, Decision::skipped},
      {"lost data reported with the block anchors at its estimate", 330, true, 330, Decision::anchored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureClockSmoother smoother({.sampleRate = 1000, .ticksPerSecond = 1e9, .gapSeconds = 0.025});
    smoother.stamp(at(0), 100, at(150));
    smoother.stamp(at(100), 100, at(250));
    smoother.skip(0.085);
    const kvz::BlockTime moved = smoother.stamp(at(c.estimateMs), 100, at(440), c.lostData);
    EXPECT_DOUBLE_EQ(ms(moved.hostTime), c.stampMs);
    EXPECT_FALSE(moved.continuous);
    EXPECT_EQ(smoother.lastDecision(), c.decision);
    // The stream goes on from there, back to back, whatever its estimates say meanwhile.
    const kvz::BlockTime next = smoother.stamp(at(c.estimateMs + 100), 100, at(540));
    EXPECT_DOUBLE_EQ(ms(next.hostTime), c.stampMs + 100);
    EXPECT_TRUE(next.continuous);
  }
  // A skip before the first block has nothing to go on from: the block anchors at its estimate.
  CaptureClockSmoother fresh({.sampleRate = 1000, .ticksPerSecond = 1e9, .gapSeconds = 0.025});
  fresh.skip(0.085);
  EXPECT_DOUBLE_EQ(ms(fresh.stamp(at(0), 100, at(150)).hostTime), 0);
  EXPECT_EQ(fresh.lastDecision(), Decision::anchored);
  EXPECT_EQ(fresh.stamp(at(100), 100, at(250)).hostTime, at(100));
  EXPECT_EQ(fresh.lastDecision(), Decision::contiguous);
}

// A stream of 100 ms blocks at 1000 Hz for 20 s, delivered 20 ms after each block's end. At 5 s
// the server stalls for `stallSeconds`: the blocks that end meanwhile come at once when it goes on.
// A starved client reads `starvedSeconds` late from 8 s to 11 s. The latency report wanders by
// `reportDrift` seconds per second (reset every 4 s), as one server's does, or slides by
// `reportSlide` from 5 s on.
struct Disagreement {
  const char* name;
  double stallSeconds = 0, starvedSeconds = 0, reportDrift = 0, reportSlide = 0;
};

TEST(CaptureClockSmoother, ALateReadAStalledServerOrAWanderingReportMovesNothing) {
  const Disagreement cases[] = {
      {"a 0.4 s stall that then hands out all it held", 0.4},
      {"a 2 s stall that then hands out all it held", 2.0},
      {"a client starved 0.3 s for 3 s", 0, 0.3},
      {"a client starved 1 s for 3 s", 0, 1.0},
      {"a latency report that slides 0.3 s while delivery goes on", 0, 0, 0, 0.3},
      {"a report that wanders 25 ms a second", 0, 0, 0.025},
      {"a stall, a starved client and a wandering report together", 0.4, 0.3, 0.025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureClockSmoother smoother({.sampleRate = 1000});
    int retimings = 0;
    double offsetMs = 0;
    for (int block = 0; block < 200; ++block) {
      const double captured = block * 100.0;
      const double wobble = 4 * std::sin(block * 1.3);
      const double report = std::fmod(captured, 4000) * c.reportDrift + (captured >= 5000 ? c.reportSlide * 1000 : 0);
      double now = captured + 100 + 20 + std::fabs(wobble);
      const double stallEnd = 5000 + c.stallSeconds * 1000;
      if (block * 100.0 + 100 > 5000 && block * 100.0 + 100 <= stallEnd) now = stallEnd + 20;
      if (captured >= 8000 && captured < 11000) now += c.starvedSeconds * 1000;
      const kvz::BlockTime time = smoother.stamp(at(captured + wobble + report), 100, at(now));
      if (block > 0 && !time.continuous) ++retimings;
      offsetMs = ms(time.hostTime) - captured;
      if (block == 0) {
        ASSERT_NEAR(offsetMs, 0, 5);
      }
    }
    EXPECT_EQ(retimings, 0);
    EXPECT_NEAR(offsetMs, 0, 5) << "the stream's placement against its capture at the end";
  }
}

// A stream of 4096-frame blocks at 48 kHz for 25 s, as a record stream reads them, delivered 5 ms
// after each block's end plus up to `lateSeconds` on a loaded machine (a later block never before
// an earlier one). At `skipAt` the server skips `skip` seconds for good (its daemon stood still
// and its clock went on): everything after is captured that much later than back to back. Its
// latency reports tell the old time for `followAfter` seconds more, and wander by `drift` seconds
// a second, falling back every 4 s, as PipeWire's do. A client that falls behind by `backlog`
// seconds a second from 8 s to 11 s reads everything at once at 11 s (its reports know the queue).
// A starved server renders `creep` seconds a second late from 5 s to 10 s, as its reports say too,
// and then catches up. A server that stalls `stall` seconds at 5 s hands out nothing meanwhile; a
// loaded client then reads what it held at `drainRate` times real time, while the reports, updated
// late, take in only part of the queue.
struct SkipCase {
  const char* name;
  double skipAt = -1, skip = 0, followAfter = 0, drift = 0, lateSeconds = 0, backlog = 0;
  int corrections = 0;
  double creep = 0, stall = 0, drainRate = 1;
};

struct SkipRun {
  int retimings = 0;
  double shiftSeconds = 0;  // how far the last re-timing moved the stream
  double finalOffsetSeconds = 0;  // placement against the true capture time, at the end
};

SkipRun runSkip(const SkipCase& c) {
  CaptureClockSmoother smoother({.sampleRate = 48000});
  std::mt19937 random(11);
  std::uniform_real_distribution<double> late(0, 1), wobble(-0.003, 0.003);
  constexpr double kBlock = 4096 / 48000.0, kStart = 1000;
  const auto ns = [](double s) { return static_cast<std::uint64_t>(std::llround(s * 1e9)); };
  SkipRun run;
  double previousNow = 0;
  std::uint64_t previousEnd = 0;
  for (int block = 0; block * kBlock < 25; ++block) {
    const double t = block * kBlock;
    const bool skipped = c.skipAt >= 0 && t >= c.skipAt;
    const double captured = kStart + t + (skipped ? c.skip : 0);
    double report = c.drift * std::fmod(t, 4.0) + wobble(random);
    if (skipped && t < c.skipAt + c.followAfter) report -= c.skip;
    double now = captured + kBlock + 0.005 + (late(random) < 0.2 ? late(random) * c.lateSeconds : 0);
    if (t >= 8 && t < 11) now += (t - 8) * c.backlog;
    if (t >= 5 && t < 10) {
      now += (t - 5) * c.creep;
      report += (t - 5) * c.creep;
    }
    if (c.stall > 0 && t + kBlock > 5) {
      const double read = kStart + 5 + c.stall + (t + kBlock - 5) / c.drainRate;
      if (read > now) {
        report += 0.6 * (read - now);
        now = read;
      }
    }
    now = std::max(now, previousNow);
    previousNow = now;
    const kvz::BlockTime time = smoother.stamp(ns(captured + report), 4096, ns(now));
    if (block > 0 && !time.continuous) ++run.retimings;
    if (block > 0 && !time.continuous) run.shiftSeconds = (static_cast<double>(time.hostTime) - static_cast<double>(previousEnd)) / 1e9;
    previousEnd = time.hostTime + ns(kBlock);
    run.finalOffsetSeconds = static_cast<double>(time.hostTime) / 1e9 - captured;
  }
  return run;
}

TEST(CaptureClockSmoother, ASteadyDisagreementIsCorrectedOnceAWanderingReportNever) {
  const SkipCase cases[] = {
      {"a report that wanders 25 ms a second", -1, 0, 0, 0.025},
      {"a report that wanders 45 ms a second", -1, 0, 0, 0.045},
      {"a wandering report on a loaded machine", -1, 0, 0, 0.045, 0.06},
      {"a client falling behind 0.1 s a second for 3 s, then catching up", -1, 0, 0, 0.025, 0, 0.1},
      {"a starved server falling behind 30 ms a second for 5 s, then catching up", -1, 0, 0, 0, 0, 0, 0, 0.03},
      {"a server that skipped 0.3 s, its reports 0.5 s late to follow", 5, 0.3, 0.5, 0.025, 0, 0, 1},
      {"a server that skipped 0.34 s, its reports 2 s late to follow", 5, 0.34, 2.0, 0.045, 0, 0, 1},
      {"a skip of 0.2 s on a loaded machine", 5, 0.2, 0.5, 0.025, 0.06, 0, 1},
      {"a skip whose reports follow at once", 5, 0.3, 0, 0, 0, 0, 1},
      {"a stream that comes 0.2 s earlier for good", 5, -0.2, 0.5, 0.025, 0, 0, 1},
      {"a 0.4 s stall whose backlog a loaded client reads at twice real time", -1, 0, 0, 0.025, 0, 0, 0, 0, 0.4, 2},
      {"a 0.4 s stall whose backlog a loaded client reads at 1.3 times real time", -1, 0, 0, 0.025, 0, 0, 0, 0, 0.4, 1.3},
      {"a skip of 0.3 s, the backlog after it read at 1.5 times real time", 5, 0.3, 0.5, 0.025, 0, 0, 1, 0, 0.4, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SkipRun run = runSkip(c);
    EXPECT_EQ(run.retimings, c.corrections);
    if (c.corrections > 0) {
      EXPECT_NEAR(run.shiftSeconds, c.skip, 0.01);
    }
    EXPECT_NEAR(run.finalOffsetSeconds, 0, 0.01) << "the stream's placement against its capture at the end";
  }
}

// Two streams of one server (a microphone and an output's monitor), 4096-frame blocks at 48 kHz for
// 25 s, read 5 ms after each block's end, the monitor's a third of a block after the
// microphone's. At each of the server's events, whose hand-out stops for `stall` seconds, each
// stream skips its own whole number of the server's periods for good. Their latency reports keep
// the old time for 0.6 s and wander by 35 ms a second, falling back every 2 s, as PipeWire's do.
// Each stream's clock learns of the steps the other held, as the capture's do through their
// server.
struct ServerEvent {
  double at = 0, stall = 0;
  std::array<double, 2> skip{};  // seconds, microphone and monitor
};

struct ServerCase {
  const char* name;
  std::vector<ServerEvent> events;
  std::array<int, 2> corrections{};
};

struct StreamRun {
  int retimings = 0;
  int outliers = 0;  // estimates ignored as outlying in the last 5 s
  double finalOffsetSeconds = 0;
};

std::array<StreamRun, 2> runServer(const ServerCase& c) {
  std::array<CaptureClockSmoother, 2> smoothers{CaptureClockSmoother({.sampleRate = 48000}),
                                                CaptureClockSmoother({.sampleRate = 48000})};
  constexpr double kBlock = 4096 / 48000.0, kStart = 1000, kSeconds = 25;
  const auto ns = [](double s) { return static_cast<std::uint64_t>(std::llround(s * 1e9)); };
  std::mt19937 random(5);
  std::uniform_real_distribution<double> jitter(0, 0.004);
  std::array<StreamRun, 2> runs;
  std::array<std::optional<std::uint64_t>, 2> reported;
  std::array<int, 2> next{0, 0};
  for (;;) {
    // The stream whose next block is handed out first.
    const auto handedOut = [&](std::size_t s) { return next[s] * kBlock + kBlock + 0.005 + s * kBlock / 3; };
    const std::size_t s = handedOut(0) <= handedOut(1) ? 0 : 1;
    const double t = next[s] * kBlock;
    if (t >= kSeconds) break;
    double skipped = 0, resumed = 0, report = 0.035 * std::fmod(t, 2.0);
    for (const ServerEvent& e : c.events) {
      if (t + kBlock <= e.at) continue;
      skipped += e.skip[s];
      resumed = kStart + e.at + e.stall + 0.005 + s * 0.002;
      if (t < e.at + e.stall + 0.6) report -= e.skip[s];
    }
    const double now = std::max(kStart + handedOut(s) + skipped + jitter(random), resumed);
    const double captured = kStart + t + skipped;
    for (std::size_t other = 0; other < 2; ++other)
      if (other != s && smoothers[other].lastHeldStep()) smoothers[s].noteServerStep(*smoothers[other].lastHeldStep());
    const kvz::BlockTime time = smoothers[s].stamp(ns(captured + report), 4096, ns(now));
    if (next[s] > 0 && !time.continuous) ++runs[s].retimings;
    if (t > kSeconds - 5 && smoothers[s].lastDecision() == Decision::glitch) ++runs[s].outliers;
    runs[s].finalOffsetSeconds = static_cast<double>(time.hostTime) / 1e9 - captured;
    ++next[s];
  }
  return runs;
}

TEST(CaptureClockSmoother, AStepOfTheServerIsCorrectedInEveryStreamByItsOwnAmount) {
  constexpr double kPeriod = 2048 / 48000.0;
  const ServerCase cases[] = {
      {"a 0.4 s stall: eight periods lost by one stream, seven by the other", {{5, 0.4, {8 * kPeriod, 7 * kPeriod}}}, {1, 1}},
      {"a stall, then one period more in each a quarter of a second later",
       {{5, 0.4, {8 * kPeriod, 3 * kPeriod}}, {5.65, 0.15, {kPeriod, kPeriod}}}, {1, 1}},
      {"a hiccup: two periods lost by one stream, one by the other", {{8, 0.15, {2 * kPeriod, kPeriod}}}, {1, 1}},
      {"a stall, then a hiccup three seconds later", {{5, 0.4, {8 * kPeriod, 7 * kPeriod}}, {9, 0.15, {2 * kPeriod, kPeriod}}}, {2, 2}},
      {"a stall that one stream lost nothing of", {{5, 0.4, {8 * kPeriod, 0}}}, {1, 0}},
      {"a period lost by one stream alone (its server changed its rhythm)", {{8, 0.1, {0, kPeriod}}}, {0, 0}},
      {"both streams a period earlier (the server shortened its latency)", {{8, 0, {-kPeriod, -kPeriod}}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runs = runServer(c);
    for (std::size_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s == 0 ? "microphone" : "monitor");
      EXPECT_EQ(runs[s].retimings, c.corrections[s]);
      EXPECT_EQ(runs[s].outliers, 0);
      if (c.corrections[s] > 0) {
        EXPECT_NEAR(runs[s].finalOffsetSeconds, 0, 0.006) << "the stream's placement against its capture at the end";
      }
    }
  }
}

TEST(CaptureClockSmoother, EstimatesThatStayOffAreSetAsideOnceAndMoveNothing) {
  // A stream delivering steadily while its latency reports wander 35 ms a second, falling back
  // every 2 s, and from 5 s on lie `off` seconds later than its capture for good.
  for (const double off : {0.15, -0.15, 0.0}) {
    SCOPED_TRACE(off);
    CaptureClockSmoother smoother({.sampleRate = 48000});
    constexpr double kBlock = 4096 / 48000.0, kStart = 1000;
    const auto ns = [](double s) { return static_cast<std::uint64_t>(std::llround(s * 1e9)); };
    int retimings = 0, setAside = 0, lateOutliers = 0;
    for (int block = 0; block * kBlock < 25; ++block) {
      const double t = block * kBlock, captured = kStart + t;
      const double report = 0.035 * std::fmod(t, 2.0) + (t >= 5 ? off : 0);
      const kvz::BlockTime time = smoother.stamp(ns(captured + report), 4096, ns(captured + kBlock + 0.005));
      if (block > 0 && !time.continuous) ++retimings;
      if (smoother.lastDecision() == Decision::setAside) ++setAside;
      if (t > 20 && smoother.lastDecision() == Decision::glitch) ++lateOutliers;
    }
    EXPECT_EQ(retimings, 0);
    EXPECT_EQ(setAside, off == 0 ? 0 : 1);
    EXPECT_EQ(lateOutliers, 0);
  }
}

// A device whose clock runs `drift` fast (negative: slow) against the host clock, delivering
// blocks of 1024 frames at 48 kHz for an hour, resampled by (1 + the smoother's correction) as the
// capture does. Deliveries come 5 ms after the block's last frame plus up to 30 ms of scheduling
// delay; the latency-based estimates scatter by +-15 ms.
struct DriftRun {
  // How far the placement (against the true capture time) moved from where the anchor put it:
  // the most after the first minute, and at the end.
  double worstDriftMs = 0;
  double finalDriftMs = 0;
  double finalCorrection = 0;
  double worstCorrection = 0;
  int reanchors = 0;
};

// `rhythm` adds to each delivery's delay, by the block's time (seconds after the start).
DriftRun runDevice(double drift, double seconds, const std::function<double(double)>& rhythm = {}) {
  CaptureClockSmoother smoother({.sampleRate = 48000});
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lateness(0, 0.030), scatter(-0.015, 0.015);
  const double deviceRate = 48000 * (1 + drift);
  const double start = 1000;  // host seconds
  double inputFrames = 0, outputFrames = 0, anchorPlacementMs = 0;
  DriftRun run;
  while (inputFrames / deviceRate < seconds) {
    const double captured = start + inputFrames / deviceRate;  // true time of the block's first frame
    inputFrames += 1024;
    const double produced = 1024 * (1 + smoother.rateCorrection());
    const auto frames = static_cast<std::int64_t>(std::floor(outputFrames + produced) - std::floor(outputFrames));
    outputFrames += produced;
    const double now = start + inputFrames / deviceRate + 0.005 + lateness(random) + (rhythm ? rhythm(captured - start) : 0);
    const auto ns = [](double s) { return static_cast<std::uint64_t>(std::llround(s * 1e9)); };
    const kvz::BlockTime time = smoother.stamp(ns(captured + scatter(random)), frames, ns(now));
    const double placementMs = (static_cast<double>(time.hostTime) / 1e9 - captured) * 1000;
    if (!time.continuous) {
      ++run.reanchors;
      anchorPlacementMs = placementMs;
    }
    run.finalDriftMs = placementMs - anchorPlacementMs;
    run.worstCorrection = std::max(run.worstCorrection, std::fabs(smoother.rateCorrection()));
    if (captured - start > 60) run.worstDriftMs = std::max(run.worstDriftMs, std::fabs(run.finalDriftMs));
  }
  run.finalCorrection = smoother.rateCorrection();
  return run;
}

TEST(CaptureClockSmoother, ADriftingDeviceIsStretchedToTheHostClockWithoutMovingABlock) {
  // Drift, and how far the placement may stray meanwhile: a few milliseconds while the loop
  // learns the drift, nothing once it has.
  const std::pair<double, double> cases[] = {{0, 3}, {200e-6, 5}, {-200e-6, 5}, {1000e-6, 15}};
  for (const auto& [drift, worstMs] : cases) {
    SCOPED_TRACE(testing::Message() << drift * 1e6 << " ppm");
    const DriftRun run = runDevice(drift, 3600);
    EXPECT_EQ(run.reanchors, 1);  // the first block only
    EXPECT_LT(run.worstDriftMs, worstMs);
    EXPECT_LT(std::fabs(run.finalDriftMs), 2.0);
    EXPECT_NEAR(run.finalCorrection, -drift / (1 + drift), 30e-6);
  }
}

TEST(CaptureClockSmoother, AChangeInTheDeliveryRhythmIsNotTakenForDrift) {
  // A device on the host clock whose server hands every block out later (or sooner) for ten
  // seconds, as a rewinding sink's monitor does while its player is paused, then as before.
  for (const double step : {0.04, -0.04}) {
    SCOPED_TRACE(step);
    const DriftRun run = runDevice(0, 120, [step](double t) { return t >= 30 && t < 40 ? step : 0; });
    EXPECT_EQ(run.reanchors, 1);
    EXPECT_LT(run.worstDriftMs, 3);
    EXPECT_LT(run.worstCorrection, 100e-6);
  }
}

TEST(CaptureClockSmoother, TheCorrectionStopsAtItsLimit) {
  const DriftRun run = runDevice(5000e-6, 600);
  EXPECT_DOUBLE_EQ(run.finalCorrection, -0.002);
}

TEST(CaptureClockSmoother, BackToBackTimesDoNotAccumulateRounding) {
  // 48 kHz blocks of 1024 frames: 21333333.33 ns each. Summing rounded durations would drift by a
  // third of a nanosecond per block; stamps are computed from the anchor instead.
  CaptureClockSmoother smoother({.sampleRate = 48000});
  const std::uint64_t start = kOrigin;
  std::uint64_t last = 0;
  for (int i = 0; i < 30000; ++i) {
    const std::uint64_t exact = start + static_cast<std::uint64_t>(std::llround(i * 1024 * 1e9 / 48000));
    const kvz::BlockTime time = smoother.stamp(exact, 1024, exact + 100'000'000);
    last = time.hostTime;
    ASSERT_EQ(time.continuous, i > 0);
  }
  EXPECT_EQ(last, start + static_cast<std::uint64_t>(std::llround(29999.0 * 1024 * 1e9 / 48000)));
}

TEST(CaptureClockSmoother, ResetAnchorsTheNextBlockAndTimesNearZeroClampAtZero) {
  CaptureClockSmoother smoother({.sampleRate = 1000});
  smoother.stamp(at(0), 100, at(150));
  smoother.reset();
  EXPECT_EQ(smoother.stamp(at(5000), 100, at(5200)), (kvz::BlockTime{at(5000), false}));
  EXPECT_EQ(smoother.lastDecision(), Decision::anchored);

  CaptureClockSmoother early({.sampleRate = 1000});
  EXPECT_EQ(early.stamp(10'000'000, 100, 0).hostTime, 0u);  // never after the hand-out time
}

}  // namespace
