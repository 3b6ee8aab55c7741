#pragma once
// The control thread of a sound-server source: rebuilds after a device change and reconnects
// after a lost server. libpulse forbids waiting for the server inside its own callbacks, so the
// callbacks post work here and return.
//
// Built on std::thread like the engine's other threads, so the thread sanitizer sees every
// hand-over.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace welm {

class PulseControlThread {
 public:
  explicit PulseControlThread(std::string name);
  ~PulseControlThread();  // stops and joins; work not yet started is dropped
  PulseControlThread(const PulseControlThread&) = delete;
  PulseControlThread& operator=(const PulseControlThread&) = delete;

  // Queues `work`. Any thread (the loop thread included).
  void post(std::function<void()> work);
  // On this thread: waits `duration`; false when the thread is stopping (give up at once).
  bool sleepFor(std::chrono::milliseconds duration);
  // Waits until the work queued so far has run. Any thread but this one.
  void drain();
  // Ends the thread after the running work and joins it; idempotent. Any thread but this one.
  void stop();

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace welm
