/*
 * Starts programs with posix_spawnp and collects their exit status by polling waitpid. SpawnSetup
 * prepares the child's signals and streams, then start() wraps the pid in a ChildProgram, whereas
 * startDetached() hands it to a reaping thread. A child must be reaped exactly once: wait() does
 * it and stores the status, or leaveRunning() passes the pid on and forgets it. The other methods
 * look at pid_ and status_ to see whether there is still a child to act on.
 */
#include "Platform/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace welm {

namespace {

using namespace std::chrono_literals;

// How often wait() looks at a child that has not ended yet.
constexpr auto kPollInterval = 5ms;

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// A child that nobody waits for would stay a zombie until this process ends. The blocking waitpid
// is repeated when a signal interrupts it.
void reapInBackground(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// posix_spawn's attribute and file-action objects, destroyed with their owner.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no signal blocked and SIGPIPE at its default, whatever this thread has.
  void cleanSignals(bool newSession) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session of its own detaches the child from our controlling terminal, so a hangup there
    // does not reach it.
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes_, flags);
  }
  void open(int fd, const std::string& path, int mode) {
    // The last argument is the permission for a newly created file; it can be 0 because no caller
    // passes O_CREAT.
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), mode, 0);
  }

  std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // By convention the first entry is the program itself, and the list must end in a null
    // pointer. The pointers borrow from the caller's strings, which outlive the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ) != 0) return std::nullopt;
    return pid;
  }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

std::optional<ChildProgram> ChildProgram::start(const std::string& program, const std::vector<std::string>& arguments,
                                                const Streams& streams) {
  SpawnSetup setup;
  setup.cleanSignals(false);
  setup.open(STDIN_FILENO, streams.input, O_RDONLY);
  if (!streams.output) setup.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  if (!streams.errors) setup.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  const std::optional<pid_t> pid = setup.spawn(program, arguments);
  if (!pid) return std::nullopt;
  return ChildProgram(*pid);
}

bool ChildProgram::startDetached(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  setup.cleanSignals(true);
  setup.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  const std::optional<pid_t> pid = setup.spawn(program, arguments);
  if (!pid) return false;
  reapInBackground(*pid);
  return true;
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  // Leaves the source without a child, so that its destructor does not kill the one that moved
  // here.
  other.pid_ = -1;
}

ChildProgram::~ChildProgram() {
  // A stored status means the child is already reaped, and its pid may by now belong to another
  // process.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  (void)wait(std::chrono::hours(1));
}

std::optional<int> ChildProgram::wait(std::chrono::milliseconds timeout) {
  // Once reaped, the child cannot be waited for again, so later calls answer from the stored
  // status.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    // Asked before the deadline is checked, so a timeout of zero still notices and reaps a child
    // that has ended.
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = statusOf(raw);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;  // not our child (anymore)
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool ChildProgram::isRunning() { return !wait(0ms).has_value(); }

void ChildProgram::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

void ChildProgram::leaveRunning() {
  // The zero wait reaps a child that has already ended, so only a running one gets a thread.
  if (pid_ <= 0 || wait(std::chrono::milliseconds(0))) return;
  reapInBackground(pid_);
  pid_ = -1;
}

void ChildProgram::stop(std::chrono::milliseconds grace) {
  signal(SIGTERM);
  // The child has ended within the grace time and is reaped, so no SIGKILL follows.
  if (wait(grace)) return;
  signal(SIGKILL);
  (void)wait(std::chrono::hours(1));
}

}  // namespace welm
