/*
 * Pins the contract of the broker that hands a callback URL to the one sign-in waiting for it. A
 * wait returns a future, which ends by a matching callback, a newer wait, a timeout, a cancel or
 * the broker's destruction; the tests provoke these endings and look at the outcome. A callback
 * that finds no taker is refused with false.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include "Auth/CallbackBroker.h"
#include "LogCapture.h"

using welm::CallbackBroker;
using Kind = CallbackBroker::Outcome::Kind;

namespace {

// Runs the event loop, since a timeout needs it to fire, for about 30 seconds at most. An
// unfinished future yields a default Outcome, because result() would block on it.
CallbackBroker::Outcome settled(QFuture<CallbackBroker::Outcome> future) {
  QElapsedTimer watchdog;
  watchdog.start();
  while (!future.isFinished() && watchdog.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(future.isFinished());
  return future.isFinished() ? future.result() : CallbackBroker::Outcome{};
}

TEST(CallbackBroker, WaitsTenMinutesByDefault) {
  CallbackBroker broker;
  EXPECT_EQ(broker.timeout(), std::chrono::minutes(10));
}

TEST(CallbackBroker, HandsTheCallbackToTheWaiterOnly) {
  welm::test::LogCapture log;
  CallbackBroker broker;
  // No waiter: dropped.
  EXPECT_FALSE(broker.deliver(QUrl("kvz://cb?state=s&token=SECRET1")));

  auto future = broker.wait("kvz");
  // Another scheme never reaches the waiter, which keeps waiting.
  EXPECT_FALSE(broker.deliver(QUrl("other://cb?state=s&token=SECRET2")));
  EXPECT_FALSE(broker.deliver(QUrl("kvz://[bad")));
  EXPECT_TRUE(broker.isWaiting());
  // Scheme comparison ignores case, as URLs do.
  EXPECT_TRUE(broker.deliver(QUrl("KVZ://cb?state=s&token=T")));
  const auto outcome = settled(future);
  EXPECT_EQ(outcome.kind, Kind::callback);
  EXPECT_EQ(outcome.url, QUrl("kvz://cb?state=s&token=T"));
  EXPECT_FALSE(broker.isWaiting());
  // A second callback for the same sign-in finds nobody.
  EXPECT_FALSE(broker.deliver(QUrl("kvz://cb?state=s&token=SECRET3")));

  EXPECT_TRUE(log.contains("no sign-in is waiting"));
  EXPECT_TRUE(log.contains("not the awaited scheme"));
  // The log gives the reason for a drop but no part of the URL, as the query can hold a token.
  for (const char* secret : {"SECRET", "state=", "cb?"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST(CallbackBroker, NewWaitSupersedesTheOldOne) {
  CallbackBroker broker;
  auto first = broker.wait("kvz");
  auto second = broker.wait("kvz");
  EXPECT_EQ(settled(first).kind, Kind::superseded);
  // The new wait ends only the old one and stays open for the next callback.
  EXPECT_FALSE(second.isFinished());
  broker.deliver(QUrl("kvz://cb?token=2"));
  EXPECT_EQ(settled(second).url, QUrl("kvz://cb?token=2"));
}

TEST(CallbackBroker, EndsAWaitNobodyFinishes) {
  CallbackBroker broker(std::chrono::milliseconds(30));
  auto future = broker.wait("kvz");
  EXPECT_EQ(settled(future).kind, Kind::timedOut);
  EXPECT_FALSE(broker.isWaiting());
  EXPECT_FALSE(broker.deliver(QUrl("kvz://cb?token=late")));
}

TEST(CallbackBroker, CancelAndDestructionFinishTheWait) {
  auto broker = std::make_unique<CallbackBroker>();
  auto cancelled = broker->wait("kvz");
  broker->cancel();
  EXPECT_EQ(settled(cancelled).kind, Kind::cancelled);
  auto orphaned = broker->wait("kvz");
  broker.reset();
  EXPECT_EQ(settled(orphaned).kind, Kind::cancelled);
}

TEST(CallbackBroker, PicksCallbacksOutOfForwardedArguments) {
  struct Case {
    QStringList arguments;
    bool delivered;
  };
  // The slashes are not needed, but the argument has to begin with the scheme: xkvz does not
  // count.
  const Case cases[] = {
      {{"kvz://cb?token=A"}, true},
      {{"--verbose", "kvz:cb?token=A"}, true},
      {{"--verbose"}, false},
      {{"xkvz://cb?token=A"}, false},
      {{"KVZ://cb?token=A"}, false},  // the desktop hands the scheme over as registered
      {{}, false},
  };
  for (const Case& c : cases) {
    CallbackBroker broker;
    auto future = broker.wait("kvz");
    broker.deliverArguments(c.arguments);
    // Checked without running the event loop, so a delivery must finish the future before
    // deliverArguments returns.
    EXPECT_EQ(future.isFinished(), c.delivered) << c.arguments.join(' ').toStdString();
    broker.cancel();
  }
}

}  // namespace
