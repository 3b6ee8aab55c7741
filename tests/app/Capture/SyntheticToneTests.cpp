/*
 * Runs a tone source on an adjustable clock, gathers what its sink receives and checks block
 * lengths, host times, waveform and stopping. Except for counts taken mid-run, the tests stop the
 * tone before they examine a copy of the blocks, so no delivery changes the data under the
 * assertions.
 */
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "AdjustableHostClock.h"
#include "Capture/SyntheticTone.h"

namespace {

using namespace std::chrono_literals;

struct Block {
  std::int64_t count;
  std::uint64_t hostTime;
  bool continuous;
  std::vector<float> samples;
};

class Recorder {
 public:
  // The sink keeps a pointer to this recorder, so the recorder must outlive the tone; the tests
  // declare it first for that reason. Samples are copied during the call and do not depend on the
  // source's buffer afterwards.
  welm::SyntheticTone::Sink sink() {
    return [this](const float* s, std::int64_t n, kvz::BlockTime t) {
      std::lock_guard lock(mutex_);
      blocks_.push_back({n, t.hostTime, t.continuous, std::vector<float>(s, s + n)});
    };
  }
  std::vector<Block> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  // Polls through blocks(), which releases the lock before the sleep so the sink can deliver. The
  // 30 s limit runs on the steady clock, so a jump of the test clock cannot use it up.
  bool waitFor(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (blocks().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

TEST(SyntheticTone, BlocksFollowEachOtherOnTheClockWithoutHoles) {
  const double rate = 48000;
  auto clock = std::make_shared<welm::test::AdjustableHostClock>();
  for (const auto shape : {welm::SyntheticTone::kMicrophone, welm::SyntheticTone::kFarSide}) {
    Recorder recorder;
    // Both shapes share the clock, which has moved on by the second pass, so the origin is read
    // anew.
    const std::uint64_t origin = clock->now();
    welm::SyntheticTone tone(shape, rate, clock, origin, recorder.sink());
    tone.start();
    ASSERT_TRUE(recorder.waitFor(8));
    tone.stop();
    const auto blocks = recorder.blocks();
    // The first block covers the period before its own tick, like every later block the time
    // since the previous tick; only the first starts a stream.
    EXPECT_EQ(blocks[0].count, std::llround(shape.periodSeconds * rate));
    EXPECT_FALSE(blocks[0].continuous);
    EXPECT_EQ(blocks[1].hostTime - blocks[0].hostTime,
              static_cast<std::uint64_t>(std::llround(shape.periodSeconds * clock->ticksPerSecond())));
    // Each block starts where the previous one ended on the frame clock: no frame of silence,
    // none overlapped.
    for (std::size_t k = 1; k + 1 < blocks.size(); ++k) {
      // The last block has no successor to measure against, so the loop leaves it out.
      EXPECT_TRUE(blocks[k].continuous);
      const auto start = welm::frameIndex(blocks[k].hostTime, origin, clock->ticksPerSecond(), rate);
      const auto next = welm::frameIndex(blocks[k + 1].hostTime, origin, clock->ticksPerSecond(), rate);
      EXPECT_EQ(next - start, blocks[k].count) << "block " << k;
    }
  }
}

TEST(SyntheticTone, IsAContinuousSineAtItsAmplitude) {
  const double rate = 48000;
  Recorder recorder;
  auto clock = std::make_shared<welm::test::AdjustableHostClock>();
  welm::SyntheticTone tone(welm::SyntheticTone::kFarSide, rate, clock, clock->now(), recorder.sink());
  tone.start();
  ASSERT_TRUE(recorder.waitFor(5));
  tone.stop();
  std::vector<float> all;
  for (const auto& b : recorder.blocks()) all.insert(all.end(), b.samples.begin(), b.samples.end());
  // At 48000 Hz this is about 0.131 radians, 48 samples a cycle. The phase runs on over the joined
  // blocks, so a source restarting its sine mid-cycle at a border fails.
  const double step = 1000 * 2 * std::numbers::pi / rate;
  double phase = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_NEAR(all[i], 0.0625f * std::sin(phase), 1e-5) << "sample " << i;
    phase = std::fmod(phase + step, 2 * std::numbers::pi);
  }
}

TEST(SyntheticTone, ALateTickGivesALongerBlockNotAGap) {
  const double rate = 48000;
  Recorder recorder;
  auto clock = std::make_shared<welm::test::AdjustableHostClock>();
  welm::SyntheticTone tone(welm::SyntheticTone::kMicrophone, rate, clock, clock->now(), recorder.sink());
  tone.start();
  ASSERT_TRUE(recorder.waitFor(3));
  clock->jump(0.5);
  // A block may already be under way with a time read before the jump, hence the wait for two
  // more.
  const std::size_t before = recorder.blocks().size();
  ASSERT_TRUE(recorder.waitFor(before + 2));
  tone.stop();
  const auto blocks = recorder.blocks();
  std::int64_t longest = 0;
  // The late block's position is not fixed, so all are searched; half a second is 24000 frames.
  for (const auto& b : blocks) longest = std::max(longest, b.count);
  EXPECT_GE(longest, std::llround(0.5 * rate));
}

TEST(SyntheticTone, NothingArrivesAfterStop) {
  Recorder recorder;
  auto clock = std::make_shared<welm::test::AdjustableHostClock>();
  welm::SyntheticTone tone(welm::SyntheticTone::kMicrophone, 48000, clock, clock->now(), recorder.sink());
  tone.start();
  ASSERT_TRUE(recorder.waitFor(2));
  tone.stop();
  // Counted once stop() has returned: a block delivered during the call is allowed, one in the
  // next 120 ms is not.
  const std::size_t stopped = recorder.blocks().size();
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(recorder.blocks().size(), stopped);
}

}  // namespace
