#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(Relaunch, OnlyAProgramThatReportsItRunsCountsAsStarted) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  struct Case {
    const char* name;
    const char* script;  // nullptr: no program there
    bool started;
  };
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
    fs::remove(program);
    fs::remove(folder / "pid");
    if (c.script != nullptr) {
      std::ofstream(program) << "#!/bin/sh\ncd '" << folder.string() << "'\n" << c.script << "\n";
      fs::permissions(program, fs::perms(0755));
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(relaunch::startAndAwaitReady(program, 2s), c.started);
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
    EXPECT_EQ(std::getenv(relaunch::kReadyVariable), nullptr);
    relaunch::reportReady(pipe);
  }
  // The pipe's write end was closed by the report: the byte, then end of file.
  char bytes[2] = {};
  EXPECT_EQ(::read(fds[0], bytes, 2), 1);
  EXPECT_EQ(bytes[0], 'R');
  EXPECT_EQ(::read(fds[0], bytes, 2), 0);
  EXPECT_EQ(::lseek(file, 0, SEEK_END), 0);
  ::close(fds[0]);
  ::close(file);
}

}  // namespace
