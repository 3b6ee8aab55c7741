// GoogleTest main for the app suites: a real QApplication so that timers, sockets,
// D-Bus and coroutines run on a real event loop.
#include <QApplication>
#include <gtest/gtest.h>

#include "ChildMode.h"

int main(int argc, char** argv) {
  if (const auto status = welm::test::runChildMode(argc, argv)) return *status;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
