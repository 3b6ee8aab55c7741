#include "Captions/DecodingThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace welm {

namespace {

struct Pool {
  std::mutex lock;
  std::vector<std::unique_ptr<DecodingThread>> idle;
  std::size_t lent = 0;
};

// Never destroyed: a thread given back while the process exits finds it still there. The idle
// threads only wait on their condition and end with the process.
Pool& pool() {
  static auto* const threads = new Pool;
  return *threads;
}

}  // namespace

std::unique_ptr<DecodingThread> DecodingThread::take() {
  Pool& threads = pool();
  {
    std::lock_guard guard(threads.lock);
    ++threads.lent;
    if (!threads.idle.empty()) {
      auto thread = std::move(threads.idle.back());
      threads.idle.pop_back();
      return thread;
    }
  }
  return std::unique_ptr<DecodingThread>(new DecodingThread);
}

void DecodingThread::giveBack(std::unique_ptr<DecodingThread> thread) {
  if (!thread) return;
  Pool& threads = pool();
  std::lock_guard guard(threads.lock);
  --threads.lent;
  threads.idle.push_back(std::move(thread));
}

std::size_t DecodingThread::lentCount() {
  Pool& threads = pool();
  std::lock_guard guard(threads.lock);
  return threads.lent;
}

DecodingThread::DecodingThread() { thread_ = std::thread([this] { loop(); }); }

DecodingThread::~DecodingThread() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable() && !isCurrent()) thread_.join();
}

void DecodingThread::run(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void DecodingThread::wait() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return !busy_; });
}

void DecodingThread::loop() {
  // Decoding runs below the capture threads: a slow decoder drops its own buffers, never audio.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  pthread_setname_np(pthread_self(), name);
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return quit_ || job_; });
    if (!job_) return;
    auto job = std::move(job_);
    job_ = nullptr;
    guard.unlock();
    job();
    job = nullptr;  // its captures go before the borrower learns the job has returned
    guard.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace welm
