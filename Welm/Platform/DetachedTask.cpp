#include "Platform/DetachedTask.h"

#include <exception>

#include <QLoggingCategory>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcTasks, "co.quorvanelab.kvz.Tasks")

QCoro::Task<void> guarded(QCoro::Task<void> task, const char* name) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    qCCritical(lcTasks, "task %s ended with an error: %s", name, error.what());
  } catch (...) {
    qCCritical(lcTasks, "task %s ended with an unknown error", name);
  }
}

}  // namespace

void startDetached(QCoro::Task<void> task, const char* name) {
  // QCoro tasks start at once; dropping the handle lets the coroutine finish on its own.
  [[maybe_unused]] auto running = guarded(std::move(task), name);
}

}  // namespace welm
