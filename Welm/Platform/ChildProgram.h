#pragma once
// A program started with posix_spawn from an argument list (no shell). QProcess is not used: it
// starts its child with a clone that shares our memory, which the thread sanitizer takes for a fork
// of the calling thread, and from then on it no longer sees that thread's locks.
//
// Threads: any; one ChildProgram is used by one thread at a time.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace welm {

class ChildProgram {
 public:
  struct Streams {
    std::string input = "/dev/null";  // the file standard input reads
    bool output = false;              // standard output is ours; otherwise it goes nowhere
    bool errors = true;               // standard error is ours; otherwise it goes nowhere
  };

  // `program` is a path, or a name looked up in PATH. Nothing when it cannot be started.
  static std::optional<ChildProgram> start(const std::string& program, const std::vector<std::string>& arguments,
                                           const Streams& streams);
  // Starts a program in a session of its own and leaves it running; a thread of its own reaps it.
  // False when it cannot be started.
  static bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&&) = delete;
  ChildProgram(const ChildProgram&) = delete;
  ~ChildProgram();  // kills and reaps a child that still runs

  // The exit status, or 128 + the signal that ended it; nothing while it still runs after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool isRunning();
  void signal(int number);
  // SIGTERM, then SIGKILL when it has not ended within `grace`; returns once it is reaped.
  void stop(std::chrono::milliseconds grace);
  // Lets a child that still runs go on after this object is gone; a thread of its own reaps it.
  void leaveRunning();

 private:
  explicit ChildProgram(pid_t pid) : pid_(pid) {}

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace welm
