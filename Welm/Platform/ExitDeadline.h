#pragma once
// Ends the process when its teardown runs past a bound. Once armed, a thread of its own waits;
// unless the object goes first, it logs what the report says was still running and ends the
// process with _exit. Made before the QApplication and destroyed after it, it covers everything
// the teardown waits for (event loops, destructors, the thread pool's workers).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace welm {

class ExitDeadline {
 public:
  // Runs on the deadline's own thread: it may read only what is safe from any thread.
  using Report = std::function<std::string()>;
  // How the process ends; tests pass their own.
  using End = std::function<void(int status)>;

  explicit ExitDeadline(End end = {});
  // Disarms and joins the waiting thread.
  ~ExitDeadline();
  ExitDeadline(const ExitDeadline&) = delete;
  ExitDeadline& operator=(const ExitDeadline&) = delete;

  // Starts the wait; later calls do nothing. Any thread.
  void arm(std::chrono::milliseconds bound, int status, Report report);

 private:
  End end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace welm
