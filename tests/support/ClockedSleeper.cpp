/*
 * Hands each sleep to inner and moves the clock afterwards, if the sleep completed.
 */
#include "ClockedSleeper.h"

namespace welm::test {

QCoro::Task<bool> ClockedSleeper::sleep(std::chrono::milliseconds duration, CancelToken cancel) {
  // The coroutine's own reference keeps the clock alive across the suspension.
  const std::shared_ptr<VirtualClock> moved = clock;
  const bool completed = co_await inner.sleep(duration, cancel);
  if (completed) moved->advance(duration);
  co_return completed;
}

}  // namespace welm::test
