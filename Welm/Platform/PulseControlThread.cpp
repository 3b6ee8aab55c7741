/*
 * Runs posted closures one at a time, in the order they were posted, on one named thread. A single
 * mutex guards the queue and both flags; wake_ signals new work or quitting, idle_ signals that
 * nothing is left. Closures run with the mutex released, so they may post more work.
 */
#include "Platform/PulseControlThread.h"

#include <pthread.h>

namespace welm {

PulseControlThread::PulseControlThread(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { run(); });
}

PulseControlThread::~PulseControlThread() { stop(); }

void PulseControlThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

bool PulseControlThread::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this] { return quit_; });
  return !quit_;
}

void PulseControlThread::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return quit_ || (queue_.empty() && !busy_); });
}

void PulseControlThread::stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  idle_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PulseControlThread::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Covers the time when a closure has left the queue but not finished; without it drain() would
    // return while the last one still runs.
    busy_ = true;
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

}  // namespace welm
