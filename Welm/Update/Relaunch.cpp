#include "Update/Relaunch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace welm::relaunch {

namespace {

// The descriptor number the new copy finds the pipe under.
constexpr int kChildFd = 3;
constexpr char kReady = 'R';

using Clock = std::chrono::steady_clock;

// The environment of this process, without any earlier value of the variable, plus `entry`.
std::vector<std::string> environmentWith(const std::string& entry) {
  std::vector<std::string> out;
  const std::string prefix = std::string(kReadyVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind(prefix, 0) != 0) out.emplace_back(*e);
  }
  out.push_back(entry);
  return out;
}

// How often a wait for the byte looks at its stop token.
constexpr long kStopCheckMs = 100;

// True when the byte came; false on end of file, an error, the deadline or a stop request.
bool awaitByte(int fd, Clock::time_point deadline, const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left, kStopCheckMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0) return false;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && byte == kReady;
  }
}

void endAndReap(pid_t pid) {
  // The new session's group: a wrapper script and what it started.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The started copy stays our child until we exit; should it end first (it gave up waiting for
// our lock), it is reaped here instead of staying a zombie while we run.
void reapWhenItEnds(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool startAndAwaitReady(const std::filesystem::path& program, std::chrono::milliseconds timeout,
                        std::stop_token stop) {
  int fds[2] = {-1, -1};
  // Close-on-exec, so that only the child's duplicate under kChildFd outlives a start; a copy
  // leaked to another program would hide the child's death.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // No signal blocked and SIGPIPE at its default, whatever the updater's thread has.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  std::vector<std::string> environment = environmentWith(std::string(kReadyVariable) + "=" + std::to_string(kChildFd));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int status = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (status != 0) {
    ::close(fds[0]);
    return false;
  }
  const bool ready = awaitByte(fds[0], Clock::now() + timeout, stop);
  ::close(fds[0]);
  if (ready) {
    reapWhenItEnds(pid);
  } else {
    endAndReap(pid);
  }
  return ready;
}

int takeReadyPipe() {
  const char* text = std::getenv(kReadyVariable);
  if (text == nullptr) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  const bool valid = end != text && *end == '\0' && fd > 2 && fd <= 1024;
  ::unsetenv(kReadyVariable);
  if (!valid) return -1;
  // Only a pipe is ours to write to; anything else under that number is left alone.
  struct stat info {};
  if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

void reportReady(int pipe) {
  if (pipe < 0) return;
  const char byte = kReady;
  while (::write(pipe, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(pipe);
}

}  // namespace welm::relaunch
