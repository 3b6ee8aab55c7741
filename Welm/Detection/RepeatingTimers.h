#pragma once
// Starts repeating timers, so tests can fire the detector's ticks themselves. Main thread.
#include <QObject>

#include <chrono>
#include <functional>

namespace welm {

class RepeatingTimers {
 public:
  virtual ~RepeatingTimers() = default;
  // Calls `tick` every `interval` on the main thread for as long as `owner` lives.
  virtual void every(std::chrono::milliseconds interval, QObject* owner, std::function<void()> tick) = 0;
};

}  // namespace welm
