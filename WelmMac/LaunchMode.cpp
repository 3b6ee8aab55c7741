#include "LaunchMode.h"

#include "Meet/MeetNativeHost.h"
#include "Meet/MeetSpoolReport.h"

#include <algorithm>
#include <array>
#include <utility>

namespace welm {

namespace {

bool contains(const std::vector<std::string>& arguments, const char* flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

}  // namespace

LaunchMode chooseLaunchMode(const std::vector<std::string>& arguments) {
  // Rows join this table as their modes are built: after "--list-sessions" come the
  // native-messaging host and "--meet-spool-report" (below), then "--update-test", "--render-ui"
  // and "--caption-test", in that order.
  static constexpr std::array<std::pair<const char*, LaunchMode>, 4> kFlagRows{{
      {"--e2e-test", LaunchMode::e2eTest},
      {"--capture-test", LaunchMode::captureTest},
      {"--recover", LaunchMode::recover},
      {"--list-sessions", LaunchMode::listSessions},
  }};
  for (const auto& [flag, mode] : kFlagRows) {
    if (contains(arguments, flag)) return mode;
  }
  // The browser starts the host with the extension's origin only, so it is told by more than a flag.
  if (MeetNativeHost::isInvocation(arguments)) return LaunchMode::meetNativeHost;
  if (MeetSpoolReport::isInvocation(arguments)) return LaunchMode::meetSpoolReport;
  static constexpr std::array<std::pair<const char*, LaunchMode>, 1> kAfterHost{{
      {"--update-test", LaunchMode::updateTest},
  }};
  for (const auto& [flag, mode] : kAfterHost) {
    if (contains(arguments, flag)) return mode;
  }
  return LaunchMode::application;
}

}  // namespace welm
