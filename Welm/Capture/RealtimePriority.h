#pragma once
// Real-time scheduling for the threads that move audio, asked of RealtimeKit on the system bus as
// desktop audio clients do: a thread that must hand on a block every few milliseconds keeps its
// pace on a busy machine only when the scheduler puts it ahead of ordinary work. RealtimeKit
// grants it to a thread of a process that limits its real-time CPU time (RLIMIT_RTTIME), which is
// set first. Without RealtimeKit (no system bus, not installed, refused) the thread runs as before;
// that is said once, at debug level.
//
// Any thread but the one asked for: the call blocks on the bus for up to a second. The bus is
// injected so tests can answer as RealtimeKit on a private bus.
#include <QDBusConnection>
#include <sys/types.h>

namespace welm {

class RealtimePriority {
 public:
  // The priority asked for, within what RealtimeKit allows.
  static constexpr int kPriority = 10;

  explicit RealtimePriority(QDBusConnection bus);
  // request() on the system bus; nothing without a QCoreApplication.
  static void requestFromSystemBus(pid_t threadId, const char* what);

  // Asks for the thread `threadId` (its kernel id, as gettid() returns) of this process; true
  // when granted. `what` names the thread in the log.
  bool request(pid_t threadId, const char* what);

  // The calling thread's kernel id.
  static pid_t currentThreadId();

 private:
  QDBusConnection bus_;
};

}  // namespace welm
