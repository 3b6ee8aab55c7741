#pragma once
// Repeating timers that only fire when a test says so.
#include <QPointer>

#include <vector>

#include "Detection/RepeatingTimers.h"

namespace welm::test {

class FakeRepeatingTimers final : public RepeatingTimers {
 public:
  struct Timer {
    std::chrono::milliseconds interval;
    QPointer<QObject> owner;
    std::function<void()> tick;
  };

  void every(std::chrono::milliseconds interval, QObject* owner, std::function<void()> tick) override {
    timers_.push_back({interval, owner, std::move(tick)});
  }
  // Fires every timer of this interval whose owner still lives.
  void fire(std::chrono::milliseconds interval) {
    for (const Timer& timer : timers_) {
      if (timer.interval == interval && timer.owner) timer.tick();
    }
  }
  const std::vector<Timer>& timers() const { return timers_; }

 private:
  std::vector<Timer> timers_;
};

}  // namespace welm::test
