#pragma once
// A wait that tests can see and control: every delay of a flow (retry back-off, periodic retries)
// goes through one, so a test asserts the exact durations without waiting for them.
#include <chrono>

#include <QCoroTask>

#include "Platform/CancelToken.h"

namespace welm {

class Sleeper {
 public:
  virtual ~Sleeper() = default;

  // Main thread. Completes with true after `duration`, or with false as soon as `cancel` fires
  // (at once when it already has).
  virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel) = 0;
};

}  // namespace welm
