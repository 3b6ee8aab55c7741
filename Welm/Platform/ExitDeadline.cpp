/*
 * Ends the process when a teardown takes longer than its bound: arm() starts a thread that waits
 * on a condition variable, and the destructor disarms and joins it.
 */
#include "Platform/ExitDeadline.h"

#include <unistd.h>

#include <QLoggingCategory>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcDeadline, "co.quorvanelab.kvz.App")

}  // namespace

ExitDeadline::ExitDeadline(End end) : end_(end ? std::move(end) : End([](int status) { ::_exit(status); })) {}

ExitDeadline::~ExitDeadline() {
  {
    const std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  // Notified and joined without the mutex, which the waiting thread must take again to wake.
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ExitDeadline::arm(std::chrono::milliseconds bound, int status, Report report) {
  const std::lock_guard lock(mutex_);
  // Only the first arm() counts.
  if (thread_.joinable() || disarmed_) return;
  thread_ = std::thread([this, bound, status, report = std::move(report)] {
    std::unique_lock waiting(mutex_);
    if (changed_.wait_for(waiting, bound, [this] { return disarmed_; })) return;
    // Released so that the report and the end do not run under the mutex.
    waiting.unlock();
    const std::string running = report ? report() : std::string();
    qCWarning(lcDeadline, "ending with status %d after %lld ms of teardown; still running: %s", status,
              static_cast<long long>(bound.count()), running.empty() ? "nothing known" : running.c_str());
    end_(status);
  });
}

}  // namespace welm
