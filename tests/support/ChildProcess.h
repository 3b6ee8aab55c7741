#pragma once
// A child program for tests, started with fork and exec. QProcess is not used here because its
// clone-based start leaves the thread sanitizer's view of the parent corrupt, which then reports
// races that do not exist in whatever the test does next.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace welm::test {

class ChildProcess {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts argv[0] (looked up in PATH) with standard input and output as pipes to this process and
  // `extraEnvironment` added to ours. Nothing when the program cannot be started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const Environment& extraEnvironment = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child that still runs

  // The next line of the child's output without its newline; nothing at end of output or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Exactly `count` bytes of the child's output; nothing at end of output or time-out (what did
  // arrive stays for the next read).
  std::optional<std::string> readBytes(std::size_t count, std::chrono::milliseconds timeout);
  // Everything the child writes until it closes its output (or the time-out).
  std::string readToEnd(std::chrono::milliseconds timeout);
  // Writes `text` to the child's standard input; false when it is closed.
  bool write(const std::string& text);
  void closeInput();
  void kill(int signal);
  // The exit status, or 128 + the signal that ended it (again on later calls); nothing on time-out.
  // Under the sanitizers the status of a program of ours carries their findings, so it is never
  // dropped unread.
  [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);
  // Closes the input, the end of this program's own helper modes, and waits for the status; a
  // child still running after `timeout` is killed (128 + SIGKILL). Under the sanitizers the status
  // carries their findings, so callers check it.
  [[nodiscard]] int endByClosingInput(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends `signal` and reaps the child: for a program not of this project that runs until told
  // (a server, a recorder), whose status says nothing about the test.
  void signalAndReap(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  pid_t pid() const { return pid_; }

 private:
  // Reads what is available into pending_; false at end of output, error or time-out.
  bool fill(std::chrono::steady_clock::time_point deadline);

  ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;  // once reaped
};

}  // namespace welm::test
