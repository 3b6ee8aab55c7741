#pragma once
// A named thread that runs a tick at a fixed period and, between ticks, work handed to it by other
// threads, one piece at a time. The capture engine's pump and the test tones each own one.
//
// Built on std::thread and std::condition_variable rather than a Qt event loop: every hand-over
// between the audio, pump and control threads then goes through primitives the thread sanitizer
// can see (the locks inside Qt's event queue are not instrumented).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace welm {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;

  // `name` is shortened to the 15 characters Linux keeps for a thread name.
  TimerThread(std::string name, std::chrono::nanoseconds period, std::function<void()> tick);
  ~TimerThread();  // stops and joins
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // Starts the thread; the first tick comes after `firstDelay`. Any thread but this one.
  void start(std::chrono::nanoseconds firstDelay);
  // Suspends or resumes the tick; a resumed tick comes one period later. Any thread.
  void setTickActive(bool active);
  // Runs `work` on this thread between ticks and waits for it; inline when called on this thread.
  void runSync(const std::function<void()>& work);
  // Ends the thread after the running tick or work and joins it; idempotent. Any thread but this one.
  void stop();

 private:
  void run();

  const std::string name_;
  const std::chrono::nanoseconds period_;
  const std::function<void()> tick_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool quit_ = false;
  bool tickActive_ = true;
  Clock::time_point deadline_{};
  const std::function<void()>* work_ = nullptr;  // the one pending piece of work
  std::uint64_t finishedWork_ = 0;               // counts finished pieces, to wake their callers
  std::thread thread_;
  std::thread::id threadId_;
  std::mutex callerMutex_;                       // one runSync at a time
};

}  // namespace welm
