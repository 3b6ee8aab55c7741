#include "LaunchMode.h"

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
  // Rows join this table as their modes are built: the native-messaging host and
  // "--meet-spool-report" follow "--list-sessions", then come "--update-test", "--render-ui" and
  // "--caption-test", in that order.
  static constexpr std::array<std::pair<const char*, LaunchMode>, 5> kFlagRows{{
      {"--e2e-test", LaunchMode::e2eTest},
      {"--capture-test", LaunchMode::captureTest},
      {"--recover", LaunchMode::recover},
      {"--list-sessions", LaunchMode::listSessions},
      {"--render-ui", LaunchMode::renderUI},
  }};
  for (const auto& [flag, mode] : kFlagRows) {
    if (contains(arguments, flag)) return mode;
  }
  return LaunchMode::application;
}

}  // namespace welm
