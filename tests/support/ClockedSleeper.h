#pragma once
// A FakeSleeper whose completed sleeps move a VirtualClock by their duration, so a flow that
// measures time with the clock sees exactly the waits it asked for.
#include <memory>

#include "FakeSleeper.h"
#include "VirtualClock.h"

namespace welm::test {

class ClockedSleeper final : public Sleeper {
 public:
  // Sleeps up to `endAtOnceUpTo` end after one turn of the event loop; longer ones are held.
  explicit ClockedSleeper(std::chrono::milliseconds endAtOnceUpTo = std::chrono::hours(1))
      : inner(endAtOnceUpTo) {}

  QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel) override;

  FakeSleeper inner;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

}  // namespace welm::test
