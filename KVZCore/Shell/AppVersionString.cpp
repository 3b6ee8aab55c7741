/*
 * Formats the app version for display, with "?" for each missing part: version 1.2 without a build
 * gives "1.2 (?)", which the labelled form prefixes.
 */
#include "KVZCore/Shell/AppVersionString.h"

namespace kvz {

std::string appVersionString(const std::optional<std::string>& shortVersion,
                             const std::optional<std::string>& buildVersion) {
  return "버전 " + appVersionNumber(shortVersion, buildVersion);
}

std::string appVersionNumber(const std::optional<std::string>& shortVersion,
                             const std::optional<std::string>& buildVersion) {
  return shortVersion.value_or("?") + " (" + buildVersion.value_or("?") + ")";
}

}  // namespace kvz
