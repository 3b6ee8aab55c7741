// The echo canceller's worker: what goes in from the stream callbacks comes out on its own thread,
// every microphone frame, in order and at its time, also across a break in the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
    return [this](const float*, std::int64_t count, kvz::BlockTime time) {
      const std::lock_guard lock(mutex_);
      outs_.push_back({count, time, std::this_thread::get_id()});
      total_ += count;
      changed_.notify_all();
    };
  }
  bool waitForFrames(std::int64_t frames) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return total_ >= frames; });
  }
  std::vector<Out> outs() {
    const std::lock_guard lock(mutex_);
    return outs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Out> outs_;
  std::int64_t total_ = 0;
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

}  // namespace
}  // namespace welm
