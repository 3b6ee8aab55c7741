#include "Platform/DetachedTask.h"

#include <atomic>
#include <exception>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcTasks, "co.quorvanelab.kvz.Tasks")

std::atomic<int> running{0};

// Lives in the task's frame: counts the task until the frame is gone, however it ends.
struct Counted {
  Counted() { running.fetch_add(1, std::memory_order_relaxed); }
  ~Counted() { running.fetch_sub(1, std::memory_order_acq_rel); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

QCoro::Task<void> guarded(QCoro::Task<void> task, const char* name) {
  const Counted counted;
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

int runningDetachedTasks() { return running.load(std::memory_order_acquire); }

bool drainDetachedTasks(std::chrono::milliseconds bound) {
  if (runningDetachedTasks() == 0) return true;
  // A loop of its own: it also runs the deferred deletions posted after the application's loop
  // returned, which a bare processEvents() at the top level leaves alone.
  QEventLoop loop;
  const QDeadlineTimer deadline(bound);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &deadline] {
    if (runningDetachedTasks() == 0 || deadline.hasExpired()) loop.quit();
  });
  poll.start(std::chrono::milliseconds(2));
  loop.exec();
  const int left = runningDetachedTasks();
  if (left > 0) qCWarning(lcTasks, "%d task(s) still running after %lld ms", left, static_cast<long long>(bound.count()));
  return left == 0;
}

}  // namespace welm
