#pragma once
// A clock that only measures spans (no wall-clock time), so that limits on how long something may
// run can be tested without waiting.
#include <chrono>

namespace welm {

class ElapsedClock {
 public:
  virtual ~ElapsedClock() = default;

  // Any thread. Time since an unspecified start; never goes backwards.
  virtual std::chrono::nanoseconds now() const = 0;
};

}  // namespace welm
