#pragma once
// A thread that recognizers decode on, one recognizer at a time, kept for the life of the process.
// A decoding thread made for each caption run and ended with it left its allocator arena behind,
// holding the memory the decoder had freed there, while the next run's threads were served from
// other arenas: every captioned recording kept a few MiB more. Threads lent from this pool and
// given back keep their arenas and reuse that memory.
// Any thread; `take` and `giveBack` under the pool's lock, a lent thread is its borrower's alone.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace welm {

class DecodingThread final {
 public:
  // The decoding threads' name, so their CPU time can be told apart.
  static constexpr const char* name = "welm-caption";

  // An idle thread of the pool, or a new one when every thread is lent.
  static std::unique_ptr<DecodingThread> take();
  // Back to the pool once its job has returned (wait()).
  static void giveBack(std::unique_ptr<DecodingThread> thread);
  // Threads lent and not given back.
  static std::size_t lentCount();

  // Ends and joins the thread; it must be idle.
  ~DecodingThread();
  DecodingThread(const DecodingThread&) = delete;
  DecodingThread& operator=(const DecodingThread&) = delete;

  // Runs `job` on this thread; the previous job must have returned.
  void run(std::function<void()> job);
  // Until the job has returned.
  void wait();
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  DecodingThread();
  void loop();

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace welm
