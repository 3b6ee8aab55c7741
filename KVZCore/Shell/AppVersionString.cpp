#include "KVZCore/Shell/AppVersionString.h"

namespace kvz {

std::string appVersionString(const std::optional<std::string>& shortVersion,
                             const std::optional<std::string>& buildVersion) {
  return "버전 " + shortVersion.value_or("?") + " (" + buildVersion.value_or("?") + ")";
}

}  // namespace kvz
