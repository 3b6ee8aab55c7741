/*
 * Tests both ends of the handshake by which a newly started program tells the updater that it
 * runs: one byte written to the pipe whose number is in WELM_UPDATE_READY_FD. Shell scripts play
 * the new program, and the tests check the verdict, the time it took and what became of the
 * process. Scripts whose process is looked up later first write their pid to a file. The last test
 * takes the new program's side within the test process itself.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ScopedEnv.h"
#include "Update/Relaunch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace relaunch = welm::relaunch;

namespace {

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so false
// means that the process was reaped as well.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(Relaunch, OnlyAProgramThatReportsItRunsCountsAsStarted) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  struct Case {
    const char* name;
    const char* script;  // nullptr: no program there
    bool started;
  };
  // The silent script replaces its shell by exec, which keeps the pid, so the number in the file
  // is that of the sleep.
  const Case cases[] = {
      {"reports", "printf R >&\"$WELM_UPDATE_READY_FD\"", true},
      {"exits before reporting", "exit 1", false},
      {"reports something else", "printf X >&\"$WELM_UPDATE_READY_FD\"", false},
      {"stays silent", "echo $$ > pid; exec sleep 30", false},
      {"missing", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = folder / "welm";
    // Leftovers would mislead the next case: the "missing" case needs an empty place, and an old
    // pid file would be read as the current one.
    fs::remove(program);
    fs::remove(folder / "pid");
    if (c.script != nullptr) {
      // The stream is closed at the end of the statement; Linux refuses to execute a file that is
      // still open for writing. The script changes folder first so that its relative "pid" lands
      // where the test looks.
      std::ofstream(program) << "#!/bin/sh\ncd '" << folder.string() << "'\n" << c.script << "\n";
      fs::permissions(program, fs::perms(0755));
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(relaunch::startAndAwaitReady(program, 2s), c.started);
    // Far below the 30 s sleep, so a call that waited for the silent script to finish would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (fs::exists(folder / "pid")) {
      // A silent program is ended, not left behind.
      pid_t pid = 0;
      std::ifstream(folder / "pid") >> pid;
      ASSERT_GT(pid, 0);
      EXPECT_FALSE(processExists(pid));
    }
  }
}

// The state letter /proc gives a process of ours ('Z' for a zombie), or 0 once it is gone.
char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The program's name stands in parentheses and may itself hold spaces or a ')', so the last one
  // counts. In "42 (sleep) S 1" it is at index 9 and the state letter at 11.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Gives 0 when the file is missing or holds no number, so callers check for a positive pid before
// they use it.
pid_t pidIn(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(Relaunch, AStopEndsTheWaitAtOnceAndEndsTheProgram) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  const fs::path program = folder / "welm";
  std::ofstream(program) << "#!/bin/sh\ncd '" << folder.string() << "'\necho $$ > pid\nexec sleep 30\n";
  fs::permissions(program, fs::perms(0755));
  std::stop_source stop;
  std::thread stopper([&] {
    // Leaves the script time to write its pid before the stop arrives.
    std::this_thread::sleep_for(500ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(relaunch::startAndAwaitReady(program, 20s, stop.get_token()));
  // Between the stop at 0.5 s and the timeout at 20 s, so only a wait that the stop ended can
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  stopper.join();
  const pid_t pid = pidIn(folder / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(stateOf(pid), 0) << "left running or unreaped";
}

TEST(Relaunch, AStartedCopyThatEndsWhileWeRunIsReaped) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  const fs::path program = folder / "welm";
  // Reports, then gives up as a new copy does when the old one never lets go of the lock.
  std::ofstream(program) << "#!/bin/sh\ncd '" << folder.string()
                         << "'\necho $$ > pid\nprintf R >&\"$WELM_UPDATE_READY_FD\"\nsleep 0.3\nexit 1\n";
  fs::permissions(program, fs::perms(0755));
  ASSERT_TRUE(relaunch::startAndAwaitReady(program, 10s));
  // The script writes its pid before it reports, so the file is complete once the call above has
  // returned true.
  const pid_t pid = pidIn(folder / "pid");
  ASSERT_GT(pid, 0);
  // The script ends about 0.3 s after its report, when the call has already returned, so the test
  // has to poll for the reaping.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (stateOf(pid) != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stateOf(pid), 0) << "state " << stateOf(pid);
}

TEST(Relaunch, TheNewCopyReportsOnlyThroughAPipeAndClearsTheMarker) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  QTemporaryDir root;
  const int file = ::open((root.path() + "/plain").toUtf8().constData(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  struct Case {
    const char* name;
    std::optional<QByteArray> value;
    bool reported;
  };
  // The pipe comes last because its report closes fds[1], and the reads below expect the byte of
  // that one report.
  const Case cases[] = {
      {"not started by the updater", std::nullopt, false},
      {"not a number", QByteArray("3x"), false},
      {"standard output", QByteArray("1"), false},
      {"a plain file", QByteArray::number(file), false},
      {"the pipe", QByteArray::number(fds[1]), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    welm::test::ScopedEnv env(relaunch::kReadyVariable, c.value);
    const int pipe = relaunch::takeReadyPipe();
    EXPECT_EQ(pipe >= 0, c.reported);
    // The variable must be gone after a rejected value as well as an accepted one, or later child
    // processes would inherit it.
    EXPECT_EQ(std::getenv(relaunch::kReadyVariable), nullptr);
    // Also called with the negative result of a rejected value, which must write nothing.
    relaunch::reportReady(pipe);
  }
  // The pipe's write end was closed by the report: the byte, then end of file.
  char bytes[2] = {};
  EXPECT_EQ(::read(fds[0], bytes, 2), 1);
  EXPECT_EQ(bytes[0], 'R');
  // This read would block if any write end were still open; 0 is end of file.
  EXPECT_EQ(::read(fds[0], bytes, 2), 0);
  // The plain file is still empty, so its descriptor was not written to.
  EXPECT_EQ(::lseek(file, 0, SEEK_END), 0);
  ::close(fds[0]);
  ::close(file);
}

}  // namespace
