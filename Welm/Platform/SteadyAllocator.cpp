#include "Platform/SteadyAllocator.h"

#include <malloc.h>

namespace welm {

namespace {

// glibc's own starting values; setting them explicitly turns its dynamic adjustment off.
constexpr int kMmapThreshold = 128 * 1024;
constexpr int kTrimThreshold = 128 * 1024;

}  // namespace

bool useSteadyAllocator() {
  // Silent either way: the command-line modes keep their standard error for what they report.
  return mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
}

}  // namespace welm
