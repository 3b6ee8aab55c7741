/*
 * Gives wall-clock time as fractional seconds since the Unix epoch, so adjusting the system clock
 * can move it backwards.
 */
#pragma once
// The system's wall clock.
#include <chrono>

#include "Detection/DetectionClock.h"

namespace welm {

class SystemDetectionClock final : public DetectionClock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace welm
