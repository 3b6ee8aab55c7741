#include "Platform/SteadyAllocator.h"

#include <QLoggingCategory>
#include <malloc.h>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcAllocator, "co.quorvanelab.kvz.Allocator")

// glibc's own starting values; setting them explicitly turns its dynamic adjustment off.
constexpr int kMmapThreshold = 128 * 1024;
constexpr int kTrimThreshold = 128 * 1024;

}  // namespace

bool useSteadyAllocator() {
  const bool set = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  if (!set) qCInfo(lcAllocator, "the allocator takes no thresholds; it keeps its own");
  return set;
}

}  // namespace welm
