/*
 * Coroutine sleeps that a test steers. A short one awaits a zero timer for one turn of the event
 * loop. A longer one parks in held_ on its own timer until releaseAll() or a cancel of its token
 * reaches end(), which sets the outcome and wakes it.
 */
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
  Held entry{std::make_shared<QTimer>(), std::make_shared<bool>(false)};
  entry.wake->setSingleShot(true);
  // Running, so the await below waits; end() restarts it to fire at the next turn.
  entry.wake->start(std::chrono::hours(24));
  held_.emplace(id, entry);
  const CancelToken::Registration wake = cancel.onCancel([this, id] { end(id, false); });
  co_await qCoro(*entry.wake).waitForTimeout();
  co_return *entry.completed;
}

void FakeSleeper::end(quint64 id, bool completed) {
  const auto found = held_.find(id);
  // The first ending wins: a cancel after a release finds no entry and changes nothing.
  if (found == held_.end()) return;
  *found->second.completed = completed;
  found->second.wake->start(0);
  held_.erase(found);
}

void FakeSleeper::releaseAll() {
  std::vector<quint64> ids;
  // end() erases from held_, so the ids are copied before any sleep is ended.
  for (const auto& [id, entry] : held_) ids.push_back(id);
  for (const quint64 id : ids) end(id, true);
}

}  // namespace welm::test
