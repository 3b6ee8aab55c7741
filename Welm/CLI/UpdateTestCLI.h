#pragma once
// "--update-test": proves the update channel against a feed on this machine, without a window.
// Prints one "update-test: ..." line per step and returns the outcome's status:
// 0 installed, 2 no usable loopback feed, 3 nothing newer, 4 updater error, 5 timed out.
#include <optional>
#include <string>

#include <QUrl>

#include "Platform/CLIArguments.h"

namespace welm {

class UpdateTestCLI {
 public:
  UpdateTestCLI() = delete;

  static constexpr double kDefaultTimeoutSeconds = 180;
  // Longer waits are cut to a day, so that no duration overflows.
  static constexpr double kMaxTimeoutSeconds = 86400;

  // Main thread, with a QCoreApplication. Returns once the updater's thread ended, so that the
  // process ends through main.
  static int run(const cli::Arguments& arguments);

  // The value after the first "--timeout": 180 when missing, unparsable, infinite or not a number;
  // negative values are 0.
  static double timeoutSeconds(const cli::Arguments& arguments);

  // Whether `host` is one of the loopback spellings the mode accepts.
  static bool isLoopbackHost(const QString& host);
};

}  // namespace welm
