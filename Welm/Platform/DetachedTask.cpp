#include "Platform/DetachedTask.h"

#include <exception>
#include <map>
#include <mutex>

#include <QLoggingCategory>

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

std::vector<std::string> runningDetachedTasks() {
  const std::lock_guard lock(runningMutex());
  std::vector<std::string> names;
  names.reserve(running().size());
  for (const auto& [task, name] : running()) names.emplace_back(name);
  return names;
}

}  // namespace welm
