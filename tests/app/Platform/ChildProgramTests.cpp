/*
 * Runs real system programs through the process wrapper and checks exit statuses, input
 * redirection, stopping and detached starts. A started child is followed through its handle with
 * wait, isRunning and stop; the detached one is seen through a file it writes. Small sh scripts
 * give children with a chosen outcome.
 */
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/ChildProgram.h"

namespace {

using namespace std::chrono_literals;
using welm::ChildProgram;

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ChildProgram, ExitStatusesSignalsAndProgramsThatCannotStart) {
  struct Case {
    std::string script;
    int status;
  };
  // A child killed by a signal reports 128 plus the signal number, as shells do: SIGKILL is 9,
  // which gives 137.
  const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -KILL $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    auto child = ChildProgram::start("sh", {"-c", c.script}, {});
    ASSERT_TRUE(child) << c.script;
    EXPECT_EQ(child->wait(10s), c.status) << c.script;
    EXPECT_FALSE(child->isRunning());
  }
  EXPECT_FALSE(ChildProgram::start("welm-no-such-program", {}, {}));
  EXPECT_FALSE(ChildProgram::start("/nonexistent/program", {}, {}));
  EXPECT_FALSE(ChildProgram::startDetached("welm-no-such-program", {}));
}

TEST(ChildProgram, ReadsItsInputFromTheGivenFileAndStopsWhenAsked) {
  QTemporaryDir dir;
  const std::filesystem::path input = dir.filePath("input.txt").toStdString();
  const std::filesystem::path copy = dir.filePath("copy.txt").toStdString();
  std::ofstream(input) << "first line\nsecond line\n";
  ChildProgram::Streams streams;
  streams.input = input.string();
  // With sh -c, the argument after the script becomes $0, so the path reaches the script without
  // being pasted into its text.
  auto cat = ChildProgram::start("sh", {"-c", "cat > \"$0\"", copy.string()}, streams);
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->wait(10s), 0);
  EXPECT_EQ(readAll(copy), "first line\nsecond line\n");

  auto sleeper = ChildProgram::start("sleep", {"30"}, {});
  ASSERT_TRUE(sleeper);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleeper->wait(50ms)) << "still running";
  EXPECT_TRUE(sleeper->isRunning());
  sleeper->stop(5s);
  // The child has ended by the time stop returns, so a zero wait is enough to fetch its status:
  // 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(sleeper->wait(0ms), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ChildProgram, ADetachedProgramRunsOnItsOwn) {
  QTemporaryDir dir;
  const std::filesystem::path marker = dir.filePath("marker").toStdString();
  ASSERT_TRUE(ChildProgram::startDetached("sh", {"-c", "echo started > \"$0\"", marker.string()}));
  // Polls up to 200 times, 25 ms apart, about 5 seconds. The shell creates the file before echo
  // fills it, so the loop waits for content, not for existence.
  for (int i = 0; i < 200 && readAll(marker).empty(); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(readAll(marker), "started\n");
}

// A program started from a thread leaves that thread's locks visible and the process able to start
// threads. Under the thread sanitizer a fork-like start (QProcess's clone) does neither: the
// sanitizer stops seeing the starting thread and ends the process at the next thread start.
TEST(ChildProgram, ThreadsStillStartAndSynchroniseAfterAProgramStarted) {
  std::mutex mutex;
  int written = 0;
  std::thread starter([&] {
    auto child = ChildProgram::start("true", {}, {});
    // A failed ASSERT leaves just this lambda; written then stays 0 and the reader's check fails
    // as well.
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(10s), 0);
    const std::lock_guard lock(mutex);
    written = 42;
  });
  starter.join();
  std::thread reader([&] {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(written, 42);
  });
  reader.join();
}

}  // namespace
