#pragma once
// Runs a function on a thread pool and hands back a future of its result, like QtConcurrent::run,
// but with the hand-off visible to the thread sanitizer: QtConcurrent builds its task object in
// our code and reads it on the pool thread behind a lock the sanitizer cannot see, so every use
// reads as a race. Here the task travels inside the pool's own (uninstrumented) copy, and the
// work's captures are published before the start and taken before the first read.
// An exception thrown by the work reaches the future as itself.
#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>
#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/ThreadHandoff.h"

namespace welm {

template <typename Work>
auto runOnWorker(QThreadPool& pool, Work work) -> QFuture<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  struct Task {
    Work work;
    QFutureInterface<Result> state;
  };
  auto* task = new Task{std::move(work), QFutureInterface<Result>()};
  QFuture<Result> future = task->state.future();
  task->state.reportStarted();
  handoff::published(task);
  pool.start([task] {
    handoff::taken(task);
    try {
      if constexpr (std::is_void_v<Result>) {
        task->work();
      } else {
        task->state.reportAndMoveResult(task->work());
      }
    } catch (...) {
      // The base's report: the typed one first clears the (empty) result store without a lock.
      task->state.QFutureInterfaceBase::reportException(std::current_exception());
    }
    task->state.reportFinished();
    delete task;
  });
  return future;
}

template <typename Work>
auto runOnWorker(Work work) {
  return runOnWorker(*QThreadPool::globalInstance(), std::move(work));
}

}  // namespace welm
