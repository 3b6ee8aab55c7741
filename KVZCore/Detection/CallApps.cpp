#include "KVZCore/Detection/CallApps.h"

namespace kvz {

bool CallApps::isCallApp(const std::optional<std::string>& identifier) {
  if (!identifier || identifier->empty()) return false;
  const std::string_view id(*identifier);
  for (const std::string_view entry : bundleIdentifiers) {
    if (id == entry) return true;
    if (id.size() > entry.size() && id.starts_with(entry) && id[entry.size()] == '.') return true;
  }
  return false;
}

}  // namespace kvz
