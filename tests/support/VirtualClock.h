#pragma once
// An elapsed-time clock that moves only when a test (or a ClockedSleeper) moves it.
#include <atomic>
#include <chrono>

#include "Platform/ElapsedClock.h"

namespace welm::test {

class VirtualClock final : public ElapsedClock {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
  void advance(std::chrono::nanoseconds by) { now_ += by.count(); }

 private:
  std::atomic<std::chrono::nanoseconds::rep> now_{0};
};

}  // namespace welm::test
