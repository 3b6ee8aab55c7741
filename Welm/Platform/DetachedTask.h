#pragma once
// Starts a coroutine that nobody awaits. Whatever escapes it is logged with its name, never lost.
#include <QCoroTask>

#include <string>
#include <vector>

namespace welm {

// Main thread (or the thread the task's awaits resume on). `name` must outlive the task: pass a
// string literal.
void startDetached(QCoro::Task<void> task, const char* name);

// The names of the detached tasks that have not ended, one per task, for a report of what still
// ran when the application had to end. Any thread.
std::vector<std::string> runningDetachedTasks();

}  // namespace welm
