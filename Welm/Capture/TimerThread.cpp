#include "Capture/TimerThread.h"

#include <pthread.h>

namespace welm {

TimerThread::TimerThread(std::string name, std::chrono::nanoseconds period, std::function<void()> tick)
    : name_(std::move(name)), period_(period), tick_(std::move(tick)) {}

TimerThread::~TimerThread() { stop(); }

void TimerThread::start(std::chrono::nanoseconds firstDelay) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  quit_ = false;
  tickActive_ = true;
  deadline_ = Clock::now() + firstDelay;
  thread_ = std::thread([this] { run(); });
  threadId_ = thread_.get_id();
}

void TimerThread::setTickActive(bool active) {
  std::lock_guard lock(mutex_);
  if (active && !tickActive_) deadline_ = Clock::now() + period_;
  tickActive_ = active;
  wake_.notify_all();
}

void TimerThread::runSync(const std::function<void()>& work) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() || std::this_thread::get_id() == threadId_) {
      // Not running (or called from the tick itself): nothing can race with the caller.
      work();
      return;
    }
  }
  std::lock_guard caller(callerMutex_);
  std::unique_lock lock(mutex_);
  work_ = &work;
  const std::uint64_t ticket = finishedWork_ + 1;
  wake_.notify_all();
  // Once taken, work is always finished before the thread looks at quit_ again.
  done_.wait(lock, [&] { return finishedWork_ >= ticket || (quit_ && work_ == &work); });
  if (finishedWork_ < ticket) {
    // The thread is ending and never took the work; run it here.
    work_ = nullptr;
    lock.unlock();
    work();
  }
}

void TimerThread::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
    done_.notify_all();
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
}

void TimerThread::run() {
  ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (work_ != nullptr) {
      const std::function<void()>* work = work_;
      work_ = nullptr;
      lock.unlock();
      (*work)();
      lock.lock();
      ++finishedWork_;
      done_.notify_all();
      continue;
    }
    if (tickActive_ && Clock::now() >= deadline_) {
      deadline_ += period_;
      // A late tick is not made up for by a burst of ticks.
      if (deadline_ <= Clock::now()) deadline_ = Clock::now() + period_;
      lock.unlock();
      tick_();
      lock.lock();
      continue;
    }
    if (tickActive_) {
      wake_.wait_until(lock, deadline_);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace welm
