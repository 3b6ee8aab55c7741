// GoogleTest main for the app suites: a real QApplication so that timers, sockets,
// D-Bus and coroutines run on a real event loop.
#include <QApplication>
#include <gtest/gtest.h>

#include <string>

#include "ChildMode.h"
#include "Platform/DetachedTask.h"

namespace {

// After each test (its fixture destroyed): the flows its objects cancelled end on a later turn of
// the event loop, which must come before the next test or the exit, or their frames stay behind.
// A flow the test started that is still running then fails the test, named; one an earlier test
// left behind is that test's failure, not this one's.
class DrainAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { mark_ = welm::detachedTaskMark(); }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (welm::drainDetachedTasks(std::chrono::seconds(5), mark_)) return;
    std::string names;
    for (const std::string& name : welm::runningDetachedTaskNames(mark_)) names += (names.empty() ? "" : ", ") + name;
    ADD_FAILURE() << "detached tasks still running after the test: " << names;
  }

  welm::DetachedTaskMark mark_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = welm::test::runChildMode(argc, argv)) return *status;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  // After the printer: the end of a test reaches the listeners in reverse order, so a failure of
  // the drain is printed as the test's own.
  ::testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
  return RUN_ALL_TESTS();
}
