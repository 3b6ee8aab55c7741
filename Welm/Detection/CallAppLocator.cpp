/*
 * Matches a recording stream to a known call program, first by the binary name it reports, then by
 * climbing the process tree from its pid once the table's name for that pid agrees.
 */
#include "Detection/CallAppLocator.h"

namespace welm {

std::optional<kvz::LinuxCallApp> CallAppLocator::find(const AudioInputStream& stream) const {
  if (auto app = kvz::LinuxCallApps::find(stream.binary)) return app;
  if (stream.binary.empty() || stream.pid <= 1) return std::nullopt;
  // comm is cut at 15 bytes, so a long binary name may show only its start there.
  const std::optional<std::string> shown = table_.nameOf(stream.pid);
  // `chromium-browser` has 16 bytes, shows as `chromium-browse` and matches; a shorter start such
  // as `chrom` does not.
  if (!shown || shown->empty() || !(*shown == stream.binary || (shown->size() == 15 && stream.binary.starts_with(*shown))))
    return std::nullopt;
  return parentApplication(stream.pid);
}

std::optional<kvz::LinuxCallApp> CallAppLocator::parentApplication(pid_t pid) const {
  pid_t current = pid;
  for (int step = 0; step < kMaxClimb; ++step) {
    const std::optional<pid_t> parent = table_.parentOf(current);
    if (!parent || *parent < 2) return std::nullopt;
    const std::optional<std::string> name = table_.nameOf(*parent);
    // An ancestor whose name cannot be read is passed over and the climb goes on.
    if (name) {
      if (auto app = kvz::LinuxCallApps::find(*name)) return app;
    }
    current = *parent;
  }
  return std::nullopt;
}

}  // namespace welm
