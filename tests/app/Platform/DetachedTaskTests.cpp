#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include <stdexcept>

#include "Platform/DetachedTask.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

QCoro::Task<void> resumeOnTimeout(QTimer* timer, int* resumed) {
  co_await timer;
  ++*resumed;
}

QCoro::Task<void> throwAtOnce() {
  throw std::runtime_error("refused");
  co_return;
}

// A flow whose owner cancelled it ends on a later turn of the event loop: the drain gives it that
// turn, and counts it out once its frame is gone.
TEST(DetachedTask, TheDrainTurnsTheLoopUntilEveryStartedTaskHasEnded) {
  const int before = runningDetachedTasks();
  // (Awaiting a timer that is not running would not wait at all.)
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(20ms);
  int resumed = 0;
  startDetached(resumeOnTimeout(&timer, &resumed), "waits for the timer");
  startDetached(resumeOnTimeout(&timer, &resumed), "waits for the timer too");
  EXPECT_EQ(runningDetachedTasks(), before + 2);

  EXPECT_TRUE(drainDetachedTasks(5s));
  EXPECT_EQ(resumed, 2);
  EXPECT_EQ(runningDetachedTasks(), before);
}

// A task that nothing resumes keeps the drain only as long as its bound, and is still counted.
TEST(DetachedTask, TheDrainGivesUpAtItsBoundAndLeavesAStuckTaskCounted) {
  const int before = runningDetachedTasks();
  QTimer never;
  never.setSingleShot(true);
  never.start(std::chrono::hours(1));
  int resumed = 0;
  startDetached(resumeOnTimeout(&never, &resumed), "never resumed");

  EXPECT_FALSE(drainDetachedTasks(50ms));
  EXPECT_EQ(runningDetachedTasks(), before + 1);

  // Let it end, so that no frame outlives the test.
  never.start(0ms);
  EXPECT_TRUE(drainDetachedTasks(5s));
  EXPECT_EQ(resumed, 1);
}

TEST(DetachedTask, ATaskThatFailsAtOnceIsNotCountedAsRunning) {
  const int before = runningDetachedTasks();
  startDetached(throwAtOnce(), "fails");
  EXPECT_EQ(runningDetachedTasks(), before);
  EXPECT_TRUE(drainDetachedTasks(10ms));
}

}  // namespace
}  // namespace welm
