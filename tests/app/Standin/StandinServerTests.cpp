#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "SanitizerSlowdown.h"
#include "StandinServer.h"

namespace {

using namespace std::chrono_literals;
using welm::standin::StandinServer;

// Runs `body` on its own thread and fails when it has not finished within `limit`; a hung body is
// left behind, so the suite reports the hang instead of stalling until the test runner kills it.
template <class Body>
bool finishesWithin(std::chrono::seconds limit, Body body) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, body = std::move(body)]() mutable {
    body();
    done->set_value();
  }).detach();
  return finished.wait_for(limit * welm::test::kSanitizerSlowdown) == std::future_status::ready;
}

TEST(StandinServer, StopsRightAfterStartAndCanStartAgain) {
  // Most rounds stop before the listening thread has begun.
  EXPECT_TRUE(finishesWithin(60s, [] {
    for (int round = 0; round < 50; ++round) {
      auto server = std::make_unique<StandinServer>();
      ASSERT_TRUE(server->start());
      server->stop();
      ASSERT_TRUE(server->start());
      server.reset();  // the destructor stops it too
    }
  })) << "stop() hung";
}

TEST(StandinServer, StopWithoutStartReturns) {
  EXPECT_TRUE(finishesWithin(30s, [] {
    StandinServer server;
    server.stop();
    server.stop();
  }));
}

}  // namespace
