/*
 * Runs a program with its standard input and output on two pipes. start() prepares the strings,
 * forks and gives the parent's pipe ends to the new object. The read methods share pending_, so
 * bytes read beyond one request go to the next, whichever method makes it. wait() keeps the result
 * in status_, and kill() and the destructor look there before they signal, since the process id of
 * a reaped child may already belong to another process.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace welm::test {

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Environment& extraEnvironment) {
  if (argv.empty()) return std::nullopt;
  // Everything the child needs is built before fork: after fork only async-signal-safe calls.
  std::vector<std::string> envStrings;
  // An inherited entry gives way to one of the same name in extraEnvironment: with PATH=/a
  // inherited and PATH=/b given, the child gets PATH=/b and not both.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extraEnvironment) replaced = replaced || key == name;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& [key, value] : extraEnvironment) envStrings.push_back(key + "=" + value);
  // These pointers aim into envStrings, which must not grow or change from here to the exec. The
  // same holds for argp and args, and both arrays need their closing null.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray write
  // end would hide the end of input. dup2 clears the flag on the copies the child uses.
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (pid < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return std::nullopt;
  }
  return ChildProcess(pid, toChild[1], fromChild[0]);
}

// The source is left with -1 for the process and both pipes, so its destructor neither kills the
// child nor closes what this object now owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      pending_(std::move(other.pending_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered text comes before the clock, so a line already here is returned even with a zero
    // timeout. From "ab\ncd" this returns "ab" and keeps "cd" for the next read.
    if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left counts as zero and ends the wait. A negative number must not
    // reach poll, which would then wait without limit.
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd p{output_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_ < 0) return false;
    pollfd p{output_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<std::string> ChildProcess::readBytes(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One fill() may bring fewer or more bytes than needed. With 10 pending and a count of 4, 4 are
  // returned and 6 stay.
  while (pending_.size() < count) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, count);
  return out;
}

std::string ChildProcess::readToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // End of output, an error and the time-out all end this loop, and the caller gets whatever had
  // arrived, possibly an empty string.
  while (fill(deadline)) {
  }
  return std::exchange(pending_, std::string());
}

bool ChildProcess::write(const std::string& text) {
  std::size_t done = 0;
  while (input_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may take just part of the text, so the next round goes on from the first unwritten
    // byte.
    done += static_cast<std::size_t>(n);
  }
  return input_ >= 0;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  // The -1 keeps the destructor from closing a descriptor number that may have been reused by
  // then.
  input_ = -1;
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

int ChildProcess::endByClosingInput(std::chrono::milliseconds timeout) {
  closeInput();
  if (const auto status = wait(timeout)) return *status;
  kill(SIGKILL);
  // A child killed here gives 128 + 9 = 137, and the same number stands in if it cannot be reaped
  // within ten seconds.
  return wait(std::chrono::seconds(10)).value_or(128 + SIGKILL);
}

void ChildProcess::signalAndReap(int signal, std::chrono::milliseconds timeout) {
  kill(signal);
  if (!wait(timeout)) {
    kill(SIGKILL);
    std::ignore = wait(std::chrono::seconds(10));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // A reaped child cannot be waited for twice, so later calls answer from status_.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace welm::test
