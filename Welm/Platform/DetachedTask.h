#pragma once
// Starts a coroutine that nobody awaits. Whatever escapes it is logged with its name, never lost.
#include <QCoroTask>

namespace welm {

// Main thread (or the thread the task's awaits resume on). `name` must outlive the task: pass a
// string literal.
void startDetached(QCoro::Task<void> task, const char* name);

}  // namespace welm
