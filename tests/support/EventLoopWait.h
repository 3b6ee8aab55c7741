#pragma once
// Turns the event loop until `done` holds; false when `timeout` passed first. Queued deliveries,
// timers and network replies all run meanwhile.
#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QThread>

namespace welm::test {

inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace welm::test
