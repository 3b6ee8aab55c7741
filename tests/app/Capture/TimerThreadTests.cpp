/*
 * Exercises a thread that runs a periodic tick and also executes work handed to it through
 * runSync. The tests start such a thread with a small tick lambda and then check which thread the
 * work ran on, whether ticks pause and resume, and that stopping neither loses nor repeats work.
 * Some locals shared with the lambdas are plain variables, because runSync returns only after its
 * work has run and so orders the accesses.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "Capture/TimerThread.h"

namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `condition`, polling.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
  // The steady clock keeps a change of system time from moving the deadline. The condition is
  // tested again after each sleep and before the clock, so one that turns true during the last
  // sleep still counts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(TimerThread, WorkRunsOnTheTickThreadBetweenTicks) {
  std::atomic<std::thread::id> tickThread{};
  std::atomic<int> ticks{0};
  int insideTick = 0;  // touched only on the timer thread
  // The variables captured by reference are declared before the thread, so they outlive it.
  welm::TimerThread thread("test.timer", 1ms, [&] {
    ++insideTick;
    tickThread = std::this_thread::get_id();
    ++ticks;
  });
  thread.start(0ms);
  // The tick stores its thread id before it raises the count, so once ticks are seen here,
  // tickThread holds a real id.
  ASSERT_TRUE(eventually([&] { return ticks.load() > 3; }));
  for (int i = 0; i < 50; ++i) {
    // Both start with values that fail the checks below if the work never ran.
    std::thread::id ranOn;
    int seen = -1;
    thread.runSync([&] {
      ranOn = std::this_thread::get_id();
      seen = insideTick;
    });
    EXPECT_EQ(ranOn, tickThread.load());
    EXPECT_GT(seen, 0);
  }
}

TEST(TimerThread, SuspendedTickStaysQuietUntilResumed) {
  std::atomic<int> ticks{0};
  welm::TimerThread thread("test.timer", 1ms, [&] { ++ticks; });
  thread.start(0ms);
  ASSERT_TRUE(eventually([&] { return ticks.load() > 0; }));
  thread.setTickActive(false);
  thread.runSync([] {});  // a tick that was running has ended
  const int frozen = ticks.load();
  // Thirty periods of 1ms, time enough for a tick that was still active to show up in the count.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), frozen);
  thread.setTickActive(true);
  EXPECT_TRUE(eventually([&] { return ticks.load() > frozen; }));
}

TEST(TimerThread, WorkAfterStopRunsOnTheCaller) {
  welm::TimerThread thread("test.timer", 1h, [] {});
  thread.start(1h);
  thread.stop();
  // A second stop must do no harm: the work below still has to run.
  thread.stop();
  std::thread::id ranOn;
  thread.runSync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(TimerThread, ManyCallersEachGetTheirWorkRunOnce) {
  welm::TimerThread thread("test.timer", 1ms, [] {});
  thread.start(0ms);
  int counter = 0;  // only the timer thread touches it
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) thread.runSync([&] { ++counter; });
    });
  }
  for (auto& c : callers) c.join();
  // Reads the plain counter on the thread that wrote it, after all 4 * 100 calls have returned.
  thread.runSync([&] { EXPECT_EQ(counter, 400); });
}

TEST(TimerThread, StopWhileCallersWaitRunsEveryPieceOnce) {
  welm::TimerThread thread("test.timer", 1ms, [] {});
  thread.start(0ms);
  // Atomic here, unlike in the test above: after stop the work runs on its callers, so several may
  // count at once.
  std::atomic<int> counter{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) thread.runSync([&] { ++counter; });
    });
  }
  // Gives the callers time to get going, so that stop falls among their calls.
  std::this_thread::sleep_for(2ms);
  thread.stop();
  for (auto& c : callers) c.join();
  // 4 callers times 200 pieces. A lost piece gives less than 800, a repeated one more.
  EXPECT_EQ(counter.load(), 800);
}

}  // namespace
