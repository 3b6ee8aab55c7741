// GoogleTest main for the app suites: a real QApplication so that timers, sockets,
// D-Bus and coroutines run on a real event loop.
#include <QApplication>
#include <gtest/gtest.h>

#include "ChildMode.h"
#include "Platform/DetachedTask.h"

namespace {

// After each test (its fixture destroyed): the flows its objects cancelled end on a later turn of
// the event loop, which must come before the next test or the exit, or their frames stay behind.
class DetachedTaskDrain : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { welm::drainDetachedTasks(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = welm::test::runChildMode(argc, argv)) return *status;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new DetachedTaskDrain);
  return RUN_ALL_TESTS();
}
