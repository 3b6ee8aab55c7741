#pragma once
// Repeating timers as QTimers owned by the given object.
#include <QTimer>

#include "Detection/RepeatingTimers.h"

namespace welm {

class QtRepeatingTimers final : public RepeatingTimers {
 public:
  void every(std::chrono::milliseconds interval, QObject* owner, std::function<void()> tick) override {
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
    timer->start();
  }
};

}  // namespace welm
