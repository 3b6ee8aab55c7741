/*
 * Checks the two ways work crosses threads: a callable run on a pool with its outcome in a future,
 * and calls posted from any thread to the thread of an owner object. The pool tests wait on the
 * future, while the courier tests must pump the event loop, since posted calls run only there.
 */
#include <QThread>
#include <atomic>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "EventLoopWait.h"
#include "Platform/Courier.h"
#include "Platform/WorkerRun.h"

namespace {

using welm::test::waitUntil;

TEST(RunOnWorker, ResultsVoidAndExceptionsCrossAsThemselves) {
  QThreadPool pool;
  QThread* ranOn = nullptr;
  auto value = welm::runOnWorker(pool, [&ranOn, big = std::vector<int>(1000, 7)] {
    ranOn = QThread::currentThread();
    return big.back() * 6;
  });
  // result() blocks until the worker is done, so `ranOn` is set before the next check; 7 * 6 gives
  // 42.
  EXPECT_EQ(value.result(), 42);
  EXPECT_NE(ranOn, QThread::currentThread());

  // Atomic: a void future orders nothing the sanitizer can see (the wait is inside Qt).
  std::atomic<int> touched = 0;
  auto nothing = welm::runOnWorker(pool, [&touched] { touched = 1; });
  nothing.waitForFinished();
  EXPECT_EQ(touched.load(), 1);

  auto failing = welm::runOnWorker(pool, []() -> int { throw std::invalid_argument("bad"); });
  EXPECT_THROW((void)failing.result(), std::invalid_argument);
}

TEST(RunOnWorker, TheWorksCapturesAreReleasedOnTheWorker) {
  QThreadPool pool;
  auto kept = std::make_shared<int>(1);
  auto done = welm::runOnWorker(pool, [kept] {});
  done.waitForFinished();
  // The future can finish before the worker has dropped the callable. Waiting for the pool as well
  // leaves `kept` as the one remaining reference.
  pool.waitForDone();
  EXPECT_EQ(kept.use_count(), 1);
}

TEST(Courier, CallsFromAnotherThreadArriveInOrderOnTheOwnersThread) {
  QObject owner;
  auto* courier = new welm::Courier(&owner);
  std::vector<int> seen;
  std::vector<QThread*> threads;
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i) {
      courier->post([&seen, &threads, i] {
        seen.push_back(i);
        threads.push_back(QThread::currentThread());
      });
    }
  });
  // After the join all 100 calls are posted, and none has run, because this thread has not pumped
  // events yet.
  sender.join();
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  for (QThread* thread : threads) EXPECT_EQ(thread, owner.thread());
}

TEST(Courier, ACallThatDestroysTheOwnerEndsTheDeliveries) {
  auto owner = std::make_unique<QObject>();
  auto* courier = new welm::Courier(owner.get());
  int later = 0;
  // The first call destroys the owner while the second is still queued, so the second must be
  // dropped.
  courier->post([&owner] { owner.reset(); });
  courier->post([&later] { ++later; });
  // Two passes, so that a delivery put off to a later turn of the loop would be noticed too.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(later, 0);
}

}  // namespace
