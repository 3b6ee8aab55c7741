#include "FakeSleeper.h"

#include <QTimer>
#include <QCoroSignal>
#include <QCoroTimer>

namespace welm::test {

FakeSleeper::FakeSleeper(std::chrono::milliseconds endAtOnceUpTo) : endAtOnceUpTo_(endAtOnceUpTo) {}

QCoro::Task<bool> FakeSleeper::sleep(std::chrono::milliseconds duration, CancelToken cancel) {
  requested_.push_back(duration);
  if (cancel.isCancelled()) co_return false;
  if (duration <= endAtOnceUpTo_) {
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await qCoro(turn).waitForTimeout();
    co_return !cancel.isCancelled();
  }
  const quint64 id = nextId_++;
  held_.insert(id);
  const CancelToken::Registration wake = cancel.onCancel([this, id] {
    if (held_.erase(id) > 0) emit ended(id, false);
  });
  while (true) {
    const auto [endedId, completed] = co_await qCoro(this, &FakeSleeper::ended);
    if (endedId == id) co_return completed;
  }
}

void FakeSleeper::releaseAll() {
  const std::set<quint64> ids = std::move(held_);
  held_.clear();
  for (quint64 id : ids) emit ended(id, true);
}

}  // namespace welm::test
