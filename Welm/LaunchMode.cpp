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
  // Developer modes in their order of precedence. The native-messaging host and
  // "--meet-spool-report" stand between the two tables: the browser starts the host with the
  // extension's origin only, so it is told by more than a flag.
  static constexpr std::array<std::pair<const char*, LaunchMode>, 4> kBeforeHost{{
      {"--e2e-test", LaunchMode::e2eTest},
      {"--capture-test", LaunchMode::captureTest},
      {"--recover", LaunchMode::recover},
      {"--list-sessions", LaunchMode::listSessions},
  }};
  static constexpr std::array<std::pair<const char*, LaunchMode>, 3> kAfterHost{{
      {"--update-test", LaunchMode::updateTest},
      {"--render-ui", LaunchMode::renderUI},
      {"--caption-test", LaunchMode::captionTest},
  }};
  for (const auto& [flag, mode] : kBeforeHost) {
    if (contains(arguments, flag)) return mode;
  }
  if (MeetNativeHost::isInvocation(arguments)) return LaunchMode::meetNativeHost;
  if (MeetSpoolReport::isInvocation(arguments)) return LaunchMode::meetSpoolReport;
  for (const auto& [flag, mode] : kAfterHost) {
    if (contains(arguments, flag)) return mode;
  }
  return LaunchMode::application;
}

}  // namespace welm
