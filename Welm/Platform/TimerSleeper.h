#pragma once
// The real sleeper: a single-shot Qt timer on the calling thread's event loop.
#include "Platform/Sleeper.h"

namespace welm {

class TimerSleeper final : public Sleeper {
 public:
  QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel) override;
};

}  // namespace welm
