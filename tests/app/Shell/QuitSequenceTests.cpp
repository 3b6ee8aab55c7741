// The quit sequence's order and its one run, in this process: the steps are recorded instead of
// ending anything, and the exit deadline ends a fake process.
#include <QApplication>
#include <QCoroTimer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DetachedTask.h"
#include "Platform/ExitDeadline.h"
#include "Shell/QuitSequence.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

// Refuses every close, as the caption panel refuses the user's.
class RefusingWindow final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

struct Journal {
  std::vector<std::string> steps;
  std::vector<int> statuses;
  // Set: the recording settles when the test calls it; unset: at once.
  bool holdSettle = false;
  std::function<void()> settle;
  QuitSequence::Steps stepsRecorded(std::vector<QWidget*> watched = {}) {
    return QuitSequence::Steps{
        [this](std::function<void()> settled) {
          steps.push_back("settling");
          if (holdSettle) {
            settle = std::move(settled);
          } else {
            settled();
          }
        },
        [this] { steps.push_back("refuse hand-over"); },
        [this] { steps.push_back("recording safe"); },
        [this] { steps.push_back("tray hidden"); },
        [this, watched] {
          // Armed only once every window is gone.
          bool anyVisible = false;
          for (QWidget* widget : watched) anyVisible = anyVisible || widget->isVisible();
          steps.push_back(anyVisible ? "deadline armed with windows open" : "deadline armed");
        },
        [this](int status) {
          steps.push_back("loop ended");
          statuses.push_back(status);
        },
    };
  }
};

TEST(QuitSequence, RunsItsStepsInOrderOnceWhateverTheWindowsSay) {
  RefusingWindow panel;
  panel.show();
  QWidget note;
  note.show();
  Journal journal;
  QuitSequence sequence(journal.stepsRecorded({&panel, &note}));
  sequence.addCancel("update download", [&] { journal.steps.push_back("update cancelled"); });

  sequence.request("quit item");
  EXPECT_EQ(journal.steps, (std::vector<std::string>{"settling", "refuse hand-over", "recording safe",
                                                     "update cancelled", "tray hidden", "deadline armed",
                                                     "loop ended"}));
  EXPECT_EQ(journal.statuses, std::vector<int>{0});
  EXPECT_FALSE(panel.isVisible()) << "hidden, not asked";
  EXPECT_FALSE(note.isVisible());
  EXPECT_TRUE(sequence.isQuitting());

  // A second request while it runs (a second SIGTERM, the quit item again) changes nothing.
  sequence.request("termination signal");
  EXPECT_EQ(journal.steps.size(), 7u);
}

TEST(QuitSequence, TheTeardownWaitsUntilTheRecordingSettled) {
  Journal journal;
  journal.holdSettle = true;
  QuitSequence sequence(journal.stepsRecorded());
  sequence.request("termination signal");
  QTest::qWait(50);
  EXPECT_EQ(journal.steps, std::vector<std::string>{"settling"}) << "nothing is torn down before it settled";
  EXPECT_TRUE(sequence.isQuitting());
  sequence.request("quit item");
  EXPECT_EQ(journal.steps, std::vector<std::string>{"settling"}) << "a second request waits with the first";

  journal.settle();
  EXPECT_EQ(journal.steps.size(), 6u);
  EXPECT_EQ(journal.steps.back(), "loop ended");
  journal.settle();  // a late second call changes nothing
  EXPECT_EQ(journal.steps.size(), 6u);
}

TEST(QuitSequence, ARecordingThatNeverSettlesEndsAtTheBound) {
  Journal journal;
  journal.holdSettle = true;
  QuitSequence::Steps steps = journal.stepsRecorded();
  steps.settleBound = 100ms;
  QuitSequence sequence(std::move(steps));
  QElapsedTimer waited;
  waited.start();
  sequence.request("termination signal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !journal.statuses.empty(); }, 5000));
  EXPECT_GE(waited.elapsed(), 100);
  EXPECT_EQ(journal.steps.front(), "settling");
  EXPECT_EQ(journal.steps.back(), "loop ended");
  EXPECT_EQ(journal.statuses, std::vector<int>{0});
  journal.settle();  // settling after all changes nothing
  EXPECT_EQ(journal.statuses.size(), 1u);
}

TEST(QuitSequence, EveryQuitEventOfTheApplicationRunsTheSequenceInstead) {
  RefusingWindow panel;
  panel.show();
  Journal journal;
  QuitSequence sequence(journal.stepsRecorded());
  sequence.catchQuitEvents();
  // What QCoreApplication::quit and the session manager's end send; Qt would otherwise ask every
  // window to close and give up at the first refusal.
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  EXPECT_TRUE(sequence.isQuitting());
  EXPECT_EQ(journal.statuses, std::vector<int>{0});
  EXPECT_FALSE(panel.isVisible());
}

TEST(ExitDeadline, EndsWithItsStatusAndReportWhenTheTeardownRunsPast) {
  std::atomic<int> ended{-1};
  std::atomic<bool> reported{false};
  {
    ExitDeadline deadline([&](int status) { ended = status; });
    deadline.arm(50ms, 0, [&] {
      reported = true;
      return std::string("upload passes");
    });
    deadline.arm(1ms, 7, {});  // the first arming holds
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ended < 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(reported);

  // Gone before its time: nothing ends.
  std::atomic<bool> endedEarly{false};
  {
    ExitDeadline deadline([&](int) { endedEarly = true; });
    deadline.arm(10s, 0, {});
  }
  EXPECT_FALSE(endedEarly);
}

TEST(DetachedTasks, ARunningTaskIsListedByNameUntilItEnds) {
  bool release = false;
  auto waiting = [](bool& go) -> QCoro::Task<void> {
    while (!go) co_await QCoro::sleepFor(5ms);
  };
  startDetached(waiting(release), "a slow task");
  auto names = runningDetachedTaskNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "a slow task"), names.end());
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([] {
    const auto now = runningDetachedTaskNames();
    return std::find(now.begin(), now.end(), "a slow task") == now.end();
  }));
}

}  // namespace
}  // namespace welm::test
