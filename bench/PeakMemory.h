#pragma once
// Peak resident memory of a running child, read from its own VmHWM while it runs (a spawned
// child's rusage would include the parent's peak).
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/types.h>

namespace bench {

// KiB; -1 once the process is gone.
inline long highWaterKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace bench
