/*
 * Looks an executable name up in a fixed table, front to back: "google-chrome-beta" matches by
 * prefix, "chrome-beta" matches nothing.
 */
#include "KVZCore/Detection/LinuxCallApps.h"

namespace kvz {

std::optional<LinuxCallApp> LinuxCallApps::find(std::string_view executable) {
  if (executable.empty()) return std::nullopt;
  for (const Entry& entry : entries) {
    if (entry.prefix ? executable.starts_with(entry.executable) : executable == entry.executable) return entry.app;
  }
  return std::nullopt;
}

}  // namespace kvz
