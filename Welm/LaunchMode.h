#pragma once
// Which kind of process this is, decided once from the command line before anything else exists.
#include <string>
#include <vector>

namespace welm {

enum class LaunchMode {
  e2eTest,
  captureTest,
  recover,
  listSessions,
  meetNativeHost,
  meetSpoolReport,
  updateTest,
  renderUI,
  captionTest,
  application,
};

// The first matching row, in table order. Flags match whole arguments exactly, anywhere in the
// list (the program path included); unknown arguments start the application.
LaunchMode chooseLaunchMode(const std::vector<std::string>& arguments);

}  // namespace welm
