#pragma once
// Starts a coroutine that nobody awaits. Whatever escapes it is logged with its name, never lost.
// Each such task is listed until it ends, so that a teardown can let the flows its owners
// cancelled finish before the objects they resume into go, and say what still ran if it must end.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <QCoroTask>

namespace welm {

// Main thread (or the thread the task's awaits resume on). `name` must outlive the task: pass a
// string literal.
void startDetached(QCoro::Task<void> task, const char* name);

// Where the tasks started so far end: the tasks started later are "after" it. The default mark
// is before every task.
struct DetachedTaskMark {
  std::uint64_t serial = 0;
};
// Any thread.
DetachedTaskMark detachedTaskMark();

// Detached tasks started and not yet ended (finished, or their frame destroyed). Any thread.
int runningDetachedTasks();

// The names of the detached tasks started after the mark that have not ended, one per task, for
// a report of what still ran when the application had to end. Any thread.
std::vector<std::string> runningDetachedTaskNames(DetachedTaskMark startedAfter = {});

// Turns the calling thread's event loop until no detached task started after the mark is left or
// `bound` has passed; true when none is left. Call it after destroying the owners (whose
// cancelled flows end on a later turn of the loop) and before what those flows still point at
// (the API client).
bool drainDetachedTasks(std::chrono::milliseconds bound = std::chrono::seconds(5), DetachedTaskMark startedAfter = {});

}  // namespace welm
