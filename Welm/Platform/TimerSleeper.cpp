#include "Platform/TimerSleeper.h"

#include <QTimer>
#include <QCoroTimer>

namespace welm {

QCoro::Task<bool> TimerSleeper::sleep(std::chrono::milliseconds duration, CancelToken cancel) {
  if (cancel.isCancelled()) co_return false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  bool interrupted = false;
  // A cancellation fires the timer at once; the flag tells the two endings apart.
  const CancelToken::Registration wake = cancel.onCancel([&timer, &interrupted] {
    interrupted = true;
    timer.start(0);
  });
  timer.start(duration);
  co_await qCoro(timer).waitForTimeout();
  co_return !interrupted;
}

}  // namespace welm
