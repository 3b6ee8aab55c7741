#include "Platform/BootTimeClock.h"

#include <ctime>

namespace welm {

std::chrono::nanoseconds BootTimeClock::now() const {
  timespec time{};
  // CLOCK_BOOTTIME cannot fail on Linux; zero keeps a span at zero rather than garbage.
  if (clock_gettime(CLOCK_BOOTTIME, &time) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace welm
