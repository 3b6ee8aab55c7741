// The echo canceller's worker: what goes in from the stream callbacks comes out on its own thread,
// every microphone frame, in order and at its time, also across a break in the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioSignals.h"
#include "Capture/SoundServer/EchoCancellerWorker.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kTicksPerSecond = 1e9;

struct Out {
  std::int64_t frames;
  kvz::BlockTime time;
  std::thread::id thread;
};

class Outputs {
 public:
  EchoCancellerWorker::Output sink() {
    return [this](const float* samples, std::int64_t count, kvz::BlockTime time) {
      const std::lock_guard lock(mutex_);
      outs_.push_back({count, time, std::this_thread::get_id()});
      samples_.insert(samples_.end(), samples, samples + count);
      total_ += count;
      changed_.notify_all();
    };
  }
  bool waitForFrames(std::int64_t frames, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return total_ >= frames; });
  }
  std::vector<Out> outs() {
    const std::lock_guard lock(mutex_);
    return outs_;
  }
  std::vector<float> samples() {
    const std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Out> outs_;
  std::int64_t total_ = 0;
  std::vector<float> samples_;
};

std::uint64_t ticksFor(std::int64_t frames) {
  return static_cast<std::uint64_t>(static_cast<double>(frames) * kTicksPerSecond / kRate);
}

TEST(EchoCancellerWorker, HandsOnEveryMicrophoneFrameInOrderAtItsTimeAlsoAcrossABreak) {
  Outputs outputs;
  EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
  const std::vector<float> block(700, 0.1f);  // not a whole number of 10 ms chunks
  const std::uint64_t start = 5'000'000'000;
  std::uint64_t at = start;
  for (int i = 0; i < 4; ++i) {
    worker.farEnd(block.data(), block.size(), at);
    worker.nearEnd(block, kvz::BlockTime{at, i > 0});
    at += ticksFor(700);
  }
  // A break: the stream lost data and starts again a second later.
  const std::uint64_t restart = at + 1'000'000'000;
  worker.nearEnd(block, kvz::BlockTime{restart, false});
  // 4 x 700 = 2800 frames before the break: 2400 in whole chunks, 400 handed on at the break;
  // after it 700, of which the whole chunk of 480 comes out now.
  ASSERT_TRUE(outputs.waitForFrames(2800 + 480));
  const auto outs = outputs.outs();

  std::int64_t beforeBreak = 0;
  std::size_t i = 0;
  std::uint64_t expected = start;
  for (; i < outs.size() && outs[i].time.hostTime < restart; ++i) {
    SCOPED_TRACE(testing::Message() << "output " << i);
    EXPECT_NE(outs[i].thread, std::this_thread::get_id());
    EXPECT_EQ(outs[i].time.continuous, i > 0);
    EXPECT_NEAR(static_cast<double>(outs[i].time.hostTime), static_cast<double>(expected), 2);
    expected = outs[i].time.hostTime + ticksFor(outs[i].frames);
    beforeBreak += outs[i].frames;
  }
  EXPECT_EQ(beforeBreak, 2800) << "nothing kept back across the break";
  ASSERT_LT(i, outs.size());
  EXPECT_EQ(outs[i].time, (kvz::BlockTime{restart, false}));
  EXPECT_EQ(outs[i].frames, 480);
  EXPECT_EQ(worker.lostNearFrames(), 0);
}

// Noise with a speech-like falling spectrum, in bursts of 300 ms talk and 200 ms pause.
std::vector<float> speechLikeNoise(std::size_t frames) {
  std::mt19937 random(3);
  std::normal_distribution<float> white(0, 0.25f);
  std::vector<float> out(frames);
  float state = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    state = 0.9f * state + 0.1f * white(random);
    out[i] = (i % (kRate / 2)) < static_cast<std::size_t>(kRate * 3 / 10) ? 3.0f * state : 0.0f;
  }
  return out;
}

double energy(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return sum;
}

TEST(EchoCancellerWorker, CancelsTheEchoHoweverTheReadsOfTheTwoStreamsInterleave) {
  // The microphone hears the far side 40 ms after the monitor delivered it. On a busy machine the
  // monitor's blocks are read before the microphone's, after them, or both by turns; they begin
  // 15 ms into the microphone's. The echo goes all the same.
  struct Case {
    const char* order;
    std::vector<int> lags;  // blocks the monitor's read trails the microphone's by, in turn
    int monitorLeadBlocks;  // monitor blocks delivered before the microphone's first
  };
  const Case cases[] = {
      {"the monitor read first", {-1}, 0},
      {"both read together, the microphone first", {0}, 0},
      {"the monitor two blocks behind", {2}, 0},
      {"changing from block to block", {0, 2, 1, 2, -1, 1, 0, 2, -1, 2}, 0},
      {"the monitor opened half a second before the microphone", {0, 2, 1}, 12},
  };
  constexpr std::int64_t kBlock = 1920, kBlocks = 400, kOffset = 720, kEchoDelay = kRate * 40 / 1000;
  const std::vector<float> far = speechLikeNoise(static_cast<std::size_t>(kBlock * (kBlocks + 20)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    // Sample 0 of `far` plays at block -lead; the microphone starts at block 0.
    const std::int64_t lead = c.monitorLeadBlocks;
    std::vector<float> near(static_cast<std::size_t>(kBlock * kBlocks), 0.0f);
    for (std::int64_t i = kEchoDelay - lead * kBlock; i < static_cast<std::int64_t>(near.size()); ++i)
      if (i >= 0) near[static_cast<std::size_t>(i)] = 0.5f * far[static_cast<std::size_t>(i + lead * kBlock - kEchoDelay)];
    Outputs outputs;
    EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
    const std::uint64_t start = 5'000'000'000;
    const auto at = [&](std::int64_t block) { return start + ticksFor(block * kBlock); };
    std::int64_t farSent = -lead;
    const auto sendFar = [&] {
      worker.farEnd(far.data() + (farSent + lead) * kBlock + kOffset, kBlock, at(farSent) + ticksFor(kOffset));
      ++farSent;
    };
    while (farSent < 0) sendFar();
    for (std::int64_t k = 0; k < kBlocks; ++k) {
      // Paced as the streams are: the queue never holds more than a second.
      if (k > 25) {
        ASSERT_TRUE(outputs.waitForFrames(kBlock * (k - 25)));
      }
      worker.nearEnd(std::vector<float>(near.begin() + k * kBlock, near.begin() + (k + 1) * kBlock),
                     kvz::BlockTime{at(k), k > 0});
      while (farSent <= k - c.lags[static_cast<std::size_t>(k) % c.lags.size()]) sendFar();
    }
    while (farSent <= kBlocks) sendFar();
    ASSERT_TRUE(outputs.waitForFrames(kBlock * kBlocks - 480));
    // After five seconds to converge, the echo is down by 20 dB or more.
    const auto out = outputs.samples();
    const std::size_t from = kRate * 5, to = static_cast<std::size_t>(kBlock * kBlocks - 480);
    EXPECT_GE(10 * std::log10(energy(near, from, to) / std::max(energy(out, from, to), 1e-9)), 20);
  }
}

TEST(EchoCancellerWorker, AReferenceHeldWhileItsStepIsJudgedIsWaitedForAndCancelsItsEcho) {
  // After a server stall the monitor's stream holds its blocks for a second or more while its
  // step is judged, and then hands them in at once; the microphone goes on meanwhile. The echo of
  // that stretch is cancelled against what played, not against silence put in its place.
  constexpr std::int64_t kBlock = 1920, kBlocks = 330, kHeldFrom = 200, kHeldBlocks = 40,
                         kEchoDelay = kRate * 40 / 1000;
  const std::vector<float> far = speechLikeNoise(static_cast<std::size_t>(kBlock * (kBlocks + 1)));
  std::vector<float> near(static_cast<std::size_t>(kBlock * kBlocks), 0.0f);
  for (std::size_t i = kEchoDelay; i < near.size(); ++i) near[i] = 0.5f * far[i - kEchoDelay];
  Outputs outputs;
  EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
  const std::uint64_t start = 5'000'000'000;
  const auto at = [&](std::int64_t block) { return start + ticksFor(block * kBlock); };
  const auto sendFar = [&](std::int64_t block) { worker.farEnd(far.data() + block * kBlock, kBlock, at(block)); };
  for (std::int64_t k = 0; k < kBlocks; ++k) {
    const bool held = k >= kHeldFrom && k < kHeldFrom + kHeldBlocks;
    if (k == kHeldFrom) {
      // Caught up, as a worker keeping pace with the streams is, before the reference holds back.
      ASSERT_TRUE(outputs.waitForFrames(kBlock * k - 480));
      worker.setReferenceHeld(true);
    }
    if (k == kHeldFrom + kHeldBlocks) {
      for (std::int64_t b = kHeldFrom; b < k; ++b) sendFar(b);
      worker.setReferenceHeld(false);
    }
    // Paced as the streams are, except while the reference is held.
    if (k > 25 && !held) {
      ASSERT_TRUE(outputs.waitForFrames(kBlock * (k - 25)));
    }
    if (!held) sendFar(k);
    worker.nearEnd(std::vector<float>(near.begin() + k * kBlock, near.begin() + (k + 1) * kBlock),
                   kvz::BlockTime{at(k), k > 0});
  }
  sendFar(kBlocks);
  ASSERT_TRUE(outputs.waitForFrames(kBlock * kBlocks - 480));
  const auto out = outputs.samples();
  const auto reductionDb = [&](std::int64_t fromBlock, std::int64_t toBlock) {
    const auto from = static_cast<std::size_t>(fromBlock * kBlock), to = static_cast<std::size_t>(toBlock * kBlock);
    return 10 * std::log10(energy(near, from, to) / std::max(energy(out, from, to), 1e-9));
  };
  EXPECT_GE(reductionDb(kHeldFrom - 50, kHeldFrom), 20) << "converged before the stall";
  EXPECT_GE(reductionDb(kHeldFrom, kHeldFrom + kHeldBlocks), 20) << "the held stretch";
  EXPECT_GE(reductionDb(kHeldFrom + kHeldBlocks, kBlocks), 20) << "after it";
  EXPECT_EQ(worker.lostNearFrames(), 0);
}

// From 0.1 s on, every 5 ms of `out` keeps at least a quarter of the power of a sine at 0.5: no
// stretch falls to where the fidelity tests count a hole.
void expectWholeTone(const std::vector<float>& out, double eventSeconds) {
  double weakest = 1;
  std::size_t weakestAt = 0;
  for (std::size_t from = kRate / 10; from + 240 <= out.size(); from += 240) {
    const double power = energy(out, from, from + 240) / 240;
    if (power < weakest) weakest = power, weakestAt = from;
  }
  EXPECT_GE(weakest, 0.125 / 4) << "at " << static_cast<double>(weakestAt) / kRate << " s; the event at "
                                << eventSeconds << " s";
}

TEST(EchoCancellerWorker, AGapInTheReferenceNeverBlanksTheMicrophone) {
  // The user talks (a 440 Hz tone) while the far side plays (1000 Hz, not heard by the
  // microphone). The monitor's stream has a gap: a server threw a period away, so the reference
  // after it is stamped that much later; or it hands a stretch out again, stamped earlier; or the
  // player underran and the server delivered silence. The monitor's reads do not line up with the
  // microphone's. The microphone is never blanked.
  struct Case {
    const char* name;
    double gapSeconds;     // how much later (earlier when negative) the reference goes on
    double silentSeconds;  // silence in the reference's data from there
  };
  const Case cases[] = {
      {"a 40 ms gap", 0.040, 0},
      {"one PipeWire period lost", 2048.0 / kRate, 0},
      {"a 140 ms gap", 0.140, 0},
      {"40 ms handed out again", -0.040, 0},
      {"40 ms of silence delivered", 0, 0.040},
      {"a 40 ms gap, then 40 ms of silence", 0.040, 0.040},
  };
  constexpr std::int64_t kBlock = 4096, kBlocks = 120, kGapBlock = 70, kFarOffset = 1500;
  const std::vector<float> near = test::tone(440, 0.5, kBlock * kBlocks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> far = test::tone(1000, 0.5, kBlock * (kBlocks + 2));
    const auto silentFrom = static_cast<std::ptrdiff_t>(kGapBlock * kBlock + kFarOffset);
    std::fill(far.begin() + silentFrom, far.begin() + silentFrom + static_cast<std::ptrdiff_t>(c.silentSeconds * kRate), 0.0f);
    Outputs outputs;
    EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
    const std::uint64_t start = 5'000'000'000;
    const auto at = [&](std::int64_t frame) { return start + ticksFor(frame); };
    const auto gap = static_cast<std::int64_t>(c.gapSeconds * kTicksPerSecond);
    const auto sendFar = [&](std::int64_t k) {
      const std::int64_t frame = k * kBlock + kFarOffset;
      const std::uint64_t time = k < kGapBlock ? at(frame) : static_cast<std::uint64_t>(static_cast<std::int64_t>(at(frame)) + gap);
      worker.farEnd(far.data() + frame, kBlock, time);
    };
    sendFar(0);
    for (std::int64_t k = 0; k < kBlocks; ++k) {
      // Paced as the streams are: the queue never holds more than a second.
      if (k > 10) {
        ASSERT_TRUE(outputs.waitForFrames(kBlock * (k - 10)));
      }
      worker.nearEnd(std::vector<float>(near.begin() + k * kBlock, near.begin() + (k + 1) * kBlock),
                     kvz::BlockTime{at(k * kBlock), k > 0});
      sendFar(k + 1);
    }
    ASSERT_TRUE(outputs.waitForFrames(kBlock * kBlocks - 480));
    expectWholeTone(outputs.samples(), static_cast<double>(kGapBlock * kBlock + kFarOffset) / kRate);
  }
}

TEST(EchoCancellerWorker, AStallOfBothStreamsNeverBlanksTheMicrophone) {
  // A server stood still for 0.4 s: both streams deliver nothing meanwhile, then hold their
  // blocks while the step is judged and hand them in at once, each moved later by its own share
  // of the lost time. The microphone's samples themselves are whole, and are never blanked.
  struct Case {
    const char* name;
    double nearShift, farShift;  // seconds each stream moves later at the stall
    bool farFirst;               // the reference's burst comes before the microphone's
    double farHole;              // seconds of reference missing right after the stall
  };
  const Case cases[] = {
      {"same shift, reference first", 0.34, 0.34, true, 0},
      {"same shift, microphone first", 0.34, 0.34, false, 0},
      {"reference a period later, first", 0.34, 0.34 + 2048.0 / kRate, true, 0},
      {"reference a period later, after", 0.34, 0.34 + 2048.0 / kRate, false, 0},
      {"reference a period earlier", 0.34 + 2048.0 / kRate, 0.34, true, 0},
      {"microphone not moved", 0, 0.34, true, 0},
      {"reference not moved", 0.34, 0, false, 0},
      {"reference with a 40 ms hole after", 0.34, 0.34, true, 0.04},
  };
  constexpr std::int64_t kBlock = 4096, kBlocks = 120, kStallBlock = 60, kHeldBlocks = 12;
  const std::vector<float> near = test::tone(440, 0.5, kBlock * kBlocks);
  const std::vector<float> far = test::tone(1000, 0.5, kBlock * (kBlocks + 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outputs outputs;
    EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
    const std::uint64_t start = 5'000'000'000;
    const auto at = [&](std::int64_t block, double shift) {
      return start + ticksFor(block * kBlock) + (block >= kStallBlock ? static_cast<std::uint64_t>(shift * kTicksPerSecond) : 0);
    };
    const auto sendFar = [&](std::int64_t k) {
      const std::size_t skip = k == kStallBlock ? static_cast<std::size_t>(c.farHole * kRate) : 0;
      worker.farEnd(far.data() + k * kBlock + skip, kBlock - skip, at(k, c.farShift) + ticksFor(static_cast<std::int64_t>(skip)));
    };
    const auto sendNear = [&](std::int64_t k) {
      worker.nearEnd(std::vector<float>(near.begin() + k * kBlock, near.begin() + (k + 1) * kBlock),
                     kvz::BlockTime{at(k, c.nearShift), k > 0 && k != kStallBlock});
    };
    for (std::int64_t k = 0; k < kBlocks; ++k) {
      if (k < kStallBlock || k >= kStallBlock + kHeldBlocks) {
        // Paced as the streams are: the queue never holds more than a second or so.
        const std::int64_t behind = k < kStallBlock ? 10 : 10 + kHeldBlocks;
        if (k > behind) {
          ASSERT_TRUE(outputs.waitForFrames(kBlock * (k - behind)));
        }
        sendFar(k);
        sendNear(k);
        continue;
      }
      if (k == kStallBlock) worker.setReferenceHeld(true);
      if (k + 1 < kStallBlock + kHeldBlocks) continue;
      // The held blocks come all at once, one stream's before the other's.
      for (int side = 0; side < 2; ++side) {
        const bool farNow = (side == 0) == c.farFirst;
        for (std::int64_t b = kStallBlock; b <= k; ++b) farNow ? sendFar(b) : sendNear(b);
        if (farNow) worker.setReferenceHeld(false);
      }
    }
    // The reference goes on past the microphone's last block.
    for (std::int64_t k = kBlocks; k < kBlocks + 10; ++k) sendFar(k);
    ASSERT_TRUE(outputs.waitForFrames(kBlock * kBlocks - 480));
    expectWholeTone(outputs.samples(), static_cast<double>(kStallBlock * kBlock) / kRate);
    EXPECT_EQ(worker.lostNearFrames(), 0);
  }
}

TEST(EchoCancellerWorker, AStalledPipeWireServerNeverBlanksTheMicrophone) {
  // The blocks as the worker received them while PipeWire's daemon stood still for 0.4 s: both
  // streams hand over a short block, then one stamped some 0.35 s later that starts with the
  // silence the server filled its hole with; the microphone's burst comes while the reference
  // holds its own back. The tones they carried are put back in: the user's 440 Hz at 0.5 and the
  // far side's 1000 Hz at the level the output's monitor delivers it, not heard by the microphone.
  // Wherever the user's tone came in, it goes out: no stretch longer than 20 ms falls below a
  // quarter of its power (the capture fidelity tests' measure).
  std::ifstream fixture(std::string(WELM_FIXTURES_DIR) + "/capture/stalled-pipewire-echo-blocks.txt");
  ASSERT_TRUE(fixture);
  Outputs outputs;
  std::vector<float> nearIn;
  std::int64_t lost = 0;
  {
    EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
    std::int64_t nearFrames = 0, farFrames = 0;  // each tone's phase runs on through its silences
    for (std::string line; std::getline(fixture, line);) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      if (kind == "held") {
        int held = 0;
        fields >> held;
        worker.setReferenceHeld(held != 0);
        continue;
      }
      if (kind != "near" && kind != "far") continue;
      std::int64_t micros = 0, frames = 0;
      int continuous = 0;
      std::string silentWord, silentRuns;
      fields >> micros >> continuous >> frames >> silentWord >> silentRuns;
      const bool near = kind == "near";
      std::int64_t& phase = near ? nearFrames : farFrames;
      std::vector<float> samples = test::tone(near ? 440 : 1000, near ? 0.5 : 0.707, frames, kRate, phase);
      phase += frames;
      std::istringstream runs(silentRuns);
      for (std::string run; std::getline(runs, run, ',');) {
        const auto dash = run.find('-');
        std::fill(samples.begin() + std::stoll(run.substr(0, dash)), samples.begin() + std::stoll(run.substr(dash + 1)), 0.0f);
      }
      const std::uint64_t time = 5'000'000'000 + static_cast<std::uint64_t>(micros) * 1000;
      if (!near) {
        worker.farEnd(samples.data(), samples.size(), time);
        continue;
      }
      nearIn.insert(nearIn.end(), samples.begin(), samples.end());
      worker.nearEnd(std::move(samples), kvz::BlockTime{time, continuous != 0});
      // Paced as the streams are: the queue never holds more than a second or so. The burst after
      // the stall is held for its reference, so the wait is short.
      outputs.waitForFrames(static_cast<std::int64_t>(nearIn.size()) - kRate, 50ms);
    }
    lost = worker.lostNearFrames();
  }
  const auto out = outputs.samples();
  ASSERT_GE(out.size() + 480, nearIn.size());
  // Only where the tone came in, 5 ms before and after too: the output lags by a few samples.
  std::size_t longest = 0, run = 0, longestEnd = 0;
  for (std::size_t from = 240; from + 480 <= out.size(); from += 240) {
    const bool toneIn = energy(nearIn, from - 240, from + 480) / 720 >= 0.1;
    run = toneIn && energy(out, from, from + 240) / 240 < 0.125 / 4 ? run + 1 : 0;
    if (run > longest) longest = run, longestEnd = from + 240;
  }
  EXPECT_LE(longest * 5, 20u) << "ms below a quarter of the tone's power, ending at "
                              << static_cast<double>(longestEnd) / kRate << " s";
  EXPECT_EQ(lost, 0);
}

TEST(EchoCancellerWorker, AStopHandsOnEveryMicrophoneFrameItHolds) {
  // No reference has come: the worker waits for it, and the stop cuts the wait short.
  Outputs outputs;
  std::int64_t sent = 0;
  {
    EchoCancellerWorker worker(kRate, kTicksPerSecond, outputs.sink());
    const std::vector<float> block(1000, 0.1f);
    for (int i = 0; i < 5; ++i, sent += 1000)
      worker.nearEnd(block, kvz::BlockTime{5'000'000'000 + ticksFor(sent), i > 0});
  }
  // All of it in whole 10 ms chunks; the last 200 frames do not make one.
  std::int64_t total = 0;
  for (const auto& out : outputs.outs()) total += out.frames;
  EXPECT_EQ(total, 4800);
}

}  // namespace
}  // namespace welm
