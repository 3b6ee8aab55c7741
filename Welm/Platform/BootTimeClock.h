#pragma once
// The system's boot-time clock: it keeps counting while the machine is suspended and ignores
// changes of the wall clock, so a limit of half an hour means half an hour of real time.
#include "Platform/ElapsedClock.h"

namespace welm {

class BootTimeClock final : public ElapsedClock {
 public:
  std::chrono::nanoseconds now() const override;
};

}  // namespace welm
