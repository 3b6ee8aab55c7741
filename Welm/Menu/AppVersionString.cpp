/*
 * Builds the shown version texts by turning the configured values into optionals and leaving the
 * wording to the shared kvz functions.
 */
#include "Menu/AppVersionString.h"

#include "BuildConfig.h"
#include "KVZCore/Shell/AppVersionString.h"

#include <optional>
#include <string>

namespace welm {

namespace {

// A configured value that was left empty counts as missing.
std::optional<std::string> configured(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

QString appVersionString() { return appVersionString(build::kVersion, build::kShownBuildNumber); }

// Each value is checked on its own: given "1.2" and "", the shared function receives "1.2" and a
// missing build number.
QString appVersionString(std::string_view projectVersion, std::string_view buildNumber) {
  return QString::fromStdString(kvz::appVersionString(configured(projectVersion), configured(buildNumber)));
}

QString appVersionNumber() {
  return QString::fromStdString(
      kvz::appVersionNumber(configured(build::kVersion), configured(build::kShownBuildNumber)));
}

}  // namespace welm
