#include "Platform/DetachedTask.h"

#include <cstdint>
#include <exception>
#include <iterator>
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

// Keyed by a serial number, never by an address in the frame: a frame that nothing will resume is
// then unreachable, and the leak check reports it.
std::map<std::uint64_t, const char*>& running() {
  static auto* tasks = new std::map<std::uint64_t, const char*>;
  return *tasks;
}

std::uint64_t lastSerial = 0;  // guarded by runningMutex()

// Listed from the task's start until its frame goes, whether it ended or was dropped.
class Listed {
 public:
  explicit Listed(const char* name) {
    const std::lock_guard lock(runningMutex());
    serial_ = ++lastSerial;
    running().emplace(serial_, name);
  }
  ~Listed() {
    const std::lock_guard lock(runningMutex());
    running().erase(serial_);
  }
  Listed(const Listed&) = delete;
  Listed& operator=(const Listed&) = delete;

 private:
  std::uint64_t serial_ = 0;
};

int countStartedAfter(DetachedTaskMark mark) {
  const std::lock_guard lock(runningMutex());
  const auto& tasks = running();
  return static_cast<int>(std::distance(tasks.upper_bound(mark.serial), tasks.end()));
}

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

DetachedTaskMark detachedTaskMark() {
  const std::lock_guard lock(runningMutex());
  return DetachedTaskMark{lastSerial};
}

int runningDetachedTasks() { return countStartedAfter(DetachedTaskMark{}); }

std::vector<std::string> runningDetachedTaskNames(DetachedTaskMark startedAfter) {
  const std::lock_guard lock(runningMutex());
  std::vector<std::string> names;
  for (auto task = running().upper_bound(startedAfter.serial); task != running().end(); ++task) {
    names.emplace_back(task->second);
  }
  return names;
}

bool drainDetachedTasks(std::chrono::milliseconds bound, DetachedTaskMark startedAfter) {
  if (countStartedAfter(startedAfter) == 0) return true;
  // A loop of its own: it also runs the deferred deletions posted after the application's loop
  // returned, which a bare processEvents() at the top level leaves alone.
  QEventLoop loop;
  const QDeadlineTimer deadline(bound);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &deadline, startedAfter] {
    if (countStartedAfter(startedAfter) == 0 || deadline.hasExpired()) loop.quit();
  });
  poll.start(std::chrono::milliseconds(2));
  loop.exec();
  const std::vector<std::string> left = runningDetachedTaskNames(startedAfter);
  for (const std::string& name : left) {
    qCWarning(lcTasks, "task %s still running after %lld ms", name.c_str(), static_cast<long long>(bound.count()));
  }
  return left.empty();
}

}  // namespace welm
