#include "Captions/DecodingThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>

#include <sys/resource.h>

#include "AwaitTask.h"
#include "Captions/CaptionSpeechEngine.h"
#include "ScriptedSpeechBackend.h"

namespace welm {
namespace {

// The decoding threads of this process, by name.
int decodingThreadsRunning() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == DecodingThread::name) ++count;
  }
  return count;
}

struct Ran {
  pid_t tid = 0;
  int niceness = 0;
};

Ran runAndWait(DecodingThread& thread) {
  Ran ran;
  thread.run([&ran] {
    ran.tid = gettid();
    ran.niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  thread.wait();
  return ran;
}

// The thread a job ran on serves the next borrower: the decoder's memory stays in one allocator
// arena instead of a new thread's each time.
TEST(DecodingThread, AThreadGivenBackServesTheNextBorrower) {
  auto first = DecodingThread::take();
  const std::size_t lent = DecodingThread::lentCount();
  const Ran before = runAndWait(*first);
  DecodingThread::giveBack(std::move(first));
  EXPECT_EQ(DecodingThread::lentCount(), lent - 1);

  auto again = DecodingThread::take();
  const Ran after = runAndWait(*again);
  EXPECT_EQ(after.tid, before.tid);
  EXPECT_NE(after.tid, gettid());
  // Below the capture threads, so a slow decoder drops its own buffers, never audio.
  EXPECT_EQ(after.niceness, 10);
  DecodingThread::giveBack(std::move(again));
}

// Both speakers decode at once: while one thread is lent, the next borrower gets another one.
TEST(DecodingThread, ThreadsLentAtOnceRunTheirJobsTogether) {
  auto me = DecodingThread::take();
  auto farSide = DecodingThread::take();
  std::promise<void> meStarted, farSideStarted;
  auto meWaits = meStarted.get_future();
  auto farSideWaits = farSideStarted.get_future();
  bool meSawOther = false, farSideSawOther = false;
  me->run([&] {
    meStarted.set_value();
    meSawOther = farSideWaits.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  farSide->run([&] {
    farSideStarted.set_value();
    farSideSawOther = meWaits.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  me->wait();
  farSide->wait();
  EXPECT_TRUE(meSawOther);
  EXPECT_TRUE(farSideSawOther);
  DecodingThread::giveBack(std::move(me));
  DecodingThread::giveBack(std::move(farSide));
}

// Caption runs one after another decode on the threads of the first run and give them all back.
TEST(DecodingThread, CaptionRunsReuseTheirThreads) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  const CaptionSpeechEngine::Handlers handlers{[](kvz::CaptionSpeaker, std::string) {},
                                               [](kvz::CaptionSpeaker, std::string) {}, [](std::string) {}};
  int afterFirst = -1;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    auto engine = std::make_shared<CaptionSpeechEngine>(backend);
    const auto started = test::await(CaptionSpeechEngine::start(engine, "en-US", handlers));
    EXPECT_EQ(started.sinks.size(), 2u);
    test::await(CaptionSpeechEngine::shutdown(engine));
    EXPECT_EQ(DecodingThread::lentCount(), 0u);
    if (afterFirst < 0) afterFirst = decodingThreadsRunning();
    EXPECT_EQ(decodingThreadsRunning(), afterFirst);
  }
  EXPECT_GE(afterFirst, 2);
}

}  // namespace
}  // namespace welm
