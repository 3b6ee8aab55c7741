#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <coroutine>
#include <stdexcept>

#include "ChildMode.h"
#include "ChildProcess.h"
#include "Platform/DetachedTask.h"

namespace {

// Suspends for good: nothing keeps the handle.
struct NeverResumed {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  void await_resume() const noexcept {}
};

QCoro::Task<void> stuckForever() {
  std::array<char, 5200> state{};
  co_await NeverResumed{};
  state[0] = 1;
}

}  // namespace

// A hundred tasks that never end, then a normal exit: the leak check must see their frames.
WELM_CHILD_MODE(stuck_tasks) {
  (void)args;
  for (int i = 0; i < 100; ++i) welm::startDetached(stuckForever(), "stuck");
  return welm::runningDetachedTasks() == 100 ? 0 : 3;
}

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

// A drain after a mark waits for the tasks started since, and names only those.
TEST(DetachedTask, ADrainAfterAMarkLeavesTheTasksStartedBeforeIt) {
  QTimer later;
  later.setSingleShot(true);
  later.start(std::chrono::hours(1));
  int resumed = 0;
  startDetached(resumeOnTimeout(&later, &resumed), "started before the mark");
  const DetachedTaskMark mark = detachedTaskMark();
  QTimer soon;
  soon.setSingleShot(true);
  soon.start(20ms);
  startDetached(resumeOnTimeout(&soon, &resumed), "started after the mark");
  EXPECT_EQ(runningDetachedTaskNames(mark), std::vector<std::string>{"started after the mark"});

  EXPECT_TRUE(drainDetachedTasks(5s, mark));
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(runningDetachedTaskNames(mark), std::vector<std::string>{});
  EXPECT_FALSE(drainDetachedTasks(20ms));

  later.start(0ms);
  EXPECT_TRUE(drainDetachedTasks(5s));
  EXPECT_EQ(resumed, 2);
}

#if defined(__SANITIZE_ADDRESS__)
// The list of running tasks must not keep a frame reachable, or a task that never ends goes
// unseen by the leak check.
TEST(DetachedTask, ATaskThatNeverEndsIsALeakAtTheExit) {
  QTemporaryDir reports;
  ASSERT_TRUE(reports.isValid());
  // The child's report goes to a file, read here, instead of into this test's output.
  const std::string options = qEnvironmentVariable("ASAN_OPTIONS").toStdString() + ":log_path=" +
                              reports.filePath(QStringLiteral("report")).toStdString();
  std::vector<std::string> argv{"/proc/self/exe"};
  for (auto& argument : test::childModeArguments("stuck_tasks", {})) argv.push_back(argument);
  auto child = test::ChildProcess::start(argv, {{"ASAN_OPTIONS", options}});
  ASSERT_TRUE(child);
  const std::optional<int> status = child->wait(60s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0) << "the leak check did not report the stuck frames";
  EXPECT_NE(*status, 3) << "the tasks were not listed while they ran";
  QString report;
  for (const QFileInfo& file : QDir(reports.path()).entryInfoList(QDir::Files)) {
    QFile in(file.filePath());
    if (in.open(QIODevice::ReadOnly)) report += QString::fromUtf8(in.readAll());
  }
  EXPECT_TRUE(report.contains(QStringLiteral("detected memory leaks"))) << report.toStdString();
}
#endif

TEST(DetachedTask, ATaskThatFailsAtOnceIsNotCountedAsRunning) {
  const int before = runningDetachedTasks();
  startDetached(throwAtOnce(), "fails");
  EXPECT_EQ(runningDetachedTasks(), before);
  EXPECT_TRUE(drainDetachedTasks(10ms));
}

}  // namespace
}  // namespace welm
