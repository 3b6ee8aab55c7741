#include "Platform/DetachedTask.h"

#include <exception>
#include <map>
#include <mutex>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcTasks, "co.quorvanelab.kvz.Tasks")

// Never destroyed: a task's frame may go during the process's own end.
std::mutex& runningMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<const void*, const char*>& running() {
  static auto* tasks = new std::map<const void*, const char*>;
  return *tasks;
}

// Listed from the task's start until its frame goes, whether it ended or was dropped.
class Listed {
 public:
  explicit Listed(const char* name) {
    const std::lock_guard lock(runningMutex());
    running().emplace(this, name);
  }
  ~Listed() {
    const std::lock_guard lock(runningMutex());
    running().erase(this);
  }
  Listed(const Listed&) = delete;
  Listed& operator=(const Listed&) = delete;
};

QCoro::Task<void> guarded(QCoro::Task<void> task, const char* name) {
  const Listed listed(name);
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
  [[maybe_unused]] auto started = guarded(std::move(task), name);
}

int runningDetachedTasks() {
  const std::lock_guard lock(runningMutex());
  return static_cast<int>(running().size());
}

std::vector<std::string> runningDetachedTaskNames() {
  const std::lock_guard lock(runningMutex());
  std::vector<std::string> names;
  names.reserve(running().size());
  for (const auto& [task, name] : running()) names.emplace_back(name);
  return names;
}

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
  const std::vector<std::string> left = runningDetachedTaskNames();
  for (const std::string& name : left) {
    qCWarning(lcTasks, "task %s still running after %lld ms", name.c_str(), static_cast<long long>(bound.count()));
  }
  return left.empty();
}

}  // namespace welm
