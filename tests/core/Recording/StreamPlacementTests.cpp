// A sound-server stream placed on a recording's channel as the capture does it: the smoother
// times each block from the latency-based estimate, the timeline places it, and the drain pads
// the channel every 0.08 s up to now less its lag. Each scenario is a stream as traced on a real
// server; whatever the server delivered without a break must all be stored, in order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Recording/CaptureClockSmoother.h"
#include "KVZCore/Recording/ChannelTimeline.h"
#include "KVZCore/Recording/DrainLag.h"

using kvz::CaptureClockSmoother;
using kvz::ChannelTimeline;

namespace {

constexpr double kRate = 48000;
constexpr std::int64_t kBlockFrames = 4096;  // what a record stream is asked to read at a time
constexpr double kBlockSeconds = kBlockFrames / kRate;
constexpr double kOrigin = 5000;  // host seconds at the recording's start
constexpr double kPumpSeconds = 0.08;

std::uint64_t ticks(double seconds) { return static_cast<std::uint64_t>(std::llround((kOrigin + seconds) * 1e9)); }
std::int64_t frameOf(double seconds) { return static_cast<std::int64_t>(std::floor(seconds * kRate)); }
std::int64_t frameOfTicks(std::uint64_t hostTime) {
  return frameOf((static_cast<double>(hostTime) - kOrigin * 1e9) / 1e9);
}

struct Scenario {
  std::string name;
  double firstCapture;  // seconds after the recording's start: the stream's first frame
  // Blocks whose end comes before this are held back and handed out at once at this time.
  double heldUntil = 0;
  // How far the estimate of a block captured at t lies from t (the latency report's error).
  std::function<double(int block, double t)> estimateError;
  // Where the stream's audio may end up against its true time at the end (seconds, later > 0).
  double offsetAtLeast = -0.02, offsetAtMost = 0.02;
  // A server stall: blocks that end within it are handed out at once when it ends.
  double stallAt = -1, stallSeconds = 0;
};

struct Replay {
  std::int64_t deliveredFrames = 0;
  std::int64_t storedFrames = 0;  // of the stream's audio, not padding
  std::int64_t dropped = 0;
  std::int64_t beforeStart = 0;
  std::int64_t shifts = 0;
  double finalOffset = 0;  // where the last block ends on the channel against its true end
};

Replay replay(const Scenario& s, double seconds) {
  CaptureClockSmoother smoother({.sampleRate = kRate});
  ChannelTimeline timeline(kRate, 30, 0);
  const kvz::DrainLag drainLag{frameOf(0.5), frameOf(0.1), frameOf(3)};
  Replay out;
  double nextPump = kPumpSeconds;
  const auto pumpUntil = [&](double now) {
    for (; nextPump <= now; nextPump += kPumpSeconds) {
      timeline.padSilence(drainLag.target(frameOf(nextPump), drainLag.frames({timeline.deliveryLagFrames()}),
                                          {timeline.streamEnd()}));
    }
  };
  for (int block = 0;; ++block) {
    const double captured = s.firstCapture + block * kBlockSeconds;
    if (captured > seconds) break;
    const double end = captured + kBlockSeconds;
    double now = std::max(end + 0.005, s.heldUntil);
    if (s.stallAt >= 0 && end > s.stallAt && end <= s.stallAt + s.stallSeconds) now = s.stallAt + s.stallSeconds + 0.005;
    pumpUntil(now);
    const kvz::BlockTime time =
        smoother.stamp(ticks(captured + s.estimateError(block, captured)), kBlockFrames, ticks(now), block == 0);
    const kvz::TimelinePlan plan =
        timeline.plan(frameOfTicks(time.hostTime), kBlockFrames, time.continuous, frameOf(now));
    out.deliveredFrames += kBlockFrames;
    out.storedFrames += plan.writeFrames;
    out.finalOffset = (static_cast<double>(*timeline.streamEnd()) / kRate) - end;
  }
  out.dropped = timeline.droppedFrames();
  out.beforeStart = timeline.framesBeforeStart();
  out.shifts = timeline.shifts();
  return out;
}

double jitter(int block) { return 0.003 * std::sin(block * 1.7); }

TEST(StreamPlacement, KeepsEveryFrameAServerDeliveredWithoutABreak) {
  const Scenario scenarios[] = {
      {"steady delivery with honest estimates", 0.2, 0, [](int b, double) { return jitter(b); }},
      {"first latency read stale by 0.7 s: re-anchored once the next estimates agree",
       1.0, 0,
       [](int b, double) { return b == 0 ? -0.7 : b == 1 ? -0.35 : jitter(b); }},
      {"a 2 s stall with nothing to deliver, then steady delivery",
       2.0, 0, [](int b, double) { return jitter(b); }},
      {"a 2 s stall before the first block, its audio handed out at once: shifted later once",
       0.0, 2.0, [](int b, double) { return jitter(b); }, 1.2, 1.6},
      {"the traced start on a rewinding sink: a 2 s stall, the first latency stale by 0.7 s",
       2.0, 0, [](int b, double) { return b == 0 ? -0.7 : b < 4 ? -0.7 + 0.2 * b : jitter(b); }},
      {"a 0.4 s server stall, then all it held at once, the first estimate after it stale: back to back",
       0.2, 0, [](int b, double t) { return t > 5 && t < 5.2 ? 0.085 : jitter(b); }, -0.02, 0.02, 5, 0.4},
      {"a 2 s server stall mid-stream, then all it held at once: back to back, not padded over",
       0.2, 0, [](int b, double) { return jitter(b); }, -0.02, 0.02, 5, 2.0},
      {"latency slides by 0.5 s while delivery continues: placement stays",
       0.2, 0,
       [](int b, double t) { return jitter(b) + 0.5 * std::clamp((t - 5.0) / 2.0, 0.0, 1.0); }},
      {"latency slides back by 0.5 s while delivery continues: placement stays",
       0.2, 0,
       [](int b, double t) { return jitter(b) - 0.5 * std::clamp((t - 5.0) / 2.0, 0.0, 1.0); }},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Replay r = replay(s, 20);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_EQ(r.beforeStart, 0);
    EXPECT_EQ(r.storedFrames, r.deliveredFrames);
    EXPECT_LE(r.shifts, 1);
    EXPECT_GE(r.finalOffset, s.offsetAtLeast);
    EXPECT_LE(r.finalOffset, s.offsetAtMost);
  }
}

TEST(StreamPlacement, TheDrainWaitsForALateChannelUpToTheLongestLag) {
  const kvz::DrainLag lag{500, 100, 3000};
  const std::optional<std::int64_t> none;
  const struct {
    const char* name;
    std::optional<std::int64_t> mic, system;
    std::int64_t target;
  } cases[] = {
      {"no channel delivered yet", none, none, 9500},
      {"both channels ahead of the lag", 9900, 9800, 9500},
      {"a channel late by 2 s: not padded over", 9900, 8000, 8000},
      {"the later of two late channels does not matter", 7500, 8000, 7500},
      {"a channel gone for longer than the longest lag no longer holds the drain", 9900, 6000, 9500},
      {"at the longest lag exactly it still holds", 9900, 7000, 7000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lag.target(10000, 500, {c.mic, c.system}), c.target);
  }
  // A lag grown past the longest one is still honoured.
  EXPECT_EQ(lag.target(10000, 4000, {9900}), 6000);
}

TEST(StreamPlacement, TheDrainLagFollowsTheSlowestChannelWithinItsBounds) {
  const kvz::DrainLag lag{500, 100, 3000};
  const struct {
    const char* name;
    std::int64_t mic, system, frames;
  } cases[] = {
      {"no channel delivered yet", 0, 0, 500},
      {"channels well within the safety lag", 120, 300, 500},
      {"the slowest channel plus the margin", 120, 700, 800},
      {"bounded", 50, 5000, 3000},
      {"bounded near the top without overflow", 0, INT64_MAX, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lag.frames({c.mic, c.system}), c.frames);
  }
}

}  // namespace
