#pragma once
// Finds the call program behind a recording stream: the stream's own binary when it is one, else
// the nearest of at most four ancestors (a browser's audio helper, a wrapper script). The pid a
// stream reports is climbed only when /proc shows the stream's binary there: sandboxed clients
// report pids of another namespace, and pids are reused. Any thread.
#include <optional>

#include "Detection/AudioInputStream.h"
#include "Detection/ProcessTable.h"
#include "KVZCore/Detection/LinuxCallApps.h"

namespace welm {

class CallAppLocator {
 public:
  static constexpr int kMaxClimb = 4;

  explicit CallAppLocator(ProcessTable table) : table_(std::move(table)) {}

  std::optional<kvz::LinuxCallApp> find(const AudioInputStream& stream) const;
  // The nearest ancestor (at most four levels up) that is a call program; none at pid 1 or 0.
  std::optional<kvz::LinuxCallApp> parentApplication(pid_t pid) const;

 private:
  ProcessTable table_;
};

}  // namespace welm
