/*
 * Drives LiveCleanupController over real HTTP against a local scripted server, with a fake clock
 * in place of waiting. Lines given to add() wait in the session's runner until tick() finds 90
 * seconds gone by, sendNow() is called, or recordingStopped() flushes them. Each chunk ends as
 * cleaned by the server, cleaned on the device or kept raw, and the tests read that from the
 * outcome, the runner's session and the bodies the server received. Requests and answers need the
 * event loop, so each wait turns it.
 */
#include <chrono>
#include <functional>
#include <memory>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "AwaitTask.h"
#include "EventLoopWait.h"
#include "Captions/FoundationModelsCleaner.h"
#include "Captions/LiveCleanupController.h"
#include "LogCapture.h"
#include "Platform/DetachedTask.h"
#include "ScriptedLanguageModel.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using kvz::CaptionSpeaker;
using kvz::LiveCleanupOutcome;
using standin::StandinReply;
namespace routes = standin::routes;


class LiveCleanupControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    server.model().addToken("test-token");
    api = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())), QStringLiteral("test-token"));
    // Used only by controllers made with the cleaner.
    model->otherwise = "cleaned on device";
  }
  // The order matters. Held replies are let go so that open requests can finish, the detached
  // tasks then run out while the client they may be using still exists, and the server goes last.
  void TearDown() override {
    server.releaseHeld();
    controller.reset();
    drainDetachedTasks();
    api.reset();
    server.stop();
  }

  // The controller over `client` (the fixture's by default), with the fake clock and a check
  // interval long enough that only the test calls tick().
  void makeController(APIClient* client = nullptr, bool withCleaner = false) {
    LiveCleanupController::Options options;
    options.now = [this] { return clock; };
    options.checkInterval = std::chrono::hours(1);
    if (withCleaner) options.onDevice = std::make_shared<FoundationModelsCleaner>(model);
    controller = std::make_unique<LiveCleanupController>(client ? client : api.get(), options);
  }

  // Keeps a controller that the test has already made. The session is started only with an open
  // panel, which leaves the closed case to resume().
  void startRecording(bool panelOpen = true) {
    if (!controller) makeController();
    controller->setRecording(true);
    controller->setCaptionsEnabled(true);
    controller->setPanelOpen(panelOpen);
    if (panelOpen) controller->startSession("en-US");
  }

  // The request goes out from the event loop, so the wait turns it.
  bool requestHeld() {
    return waitUntil([&] { return server.heldCount() >= 1; });
  }

  std::size_t cleanupRequests() const { return server.requests(routes::kLiveCleanup).size(); }
  // Waits until the session has finished `chunks` chunks.
  bool finished(std::int64_t chunks) {
    // seq rises by one for each chunk that is done, whatever its outcome, so finished(1) means
    // that the chunk with seq 0 is over. The runner must also be idle again.
    return waitUntil([&] { return controller->runner() && controller->runner()->session().seq >= chunks &&
                                  !controller->runner()->working(); });
  }

  standin::StandinServer server;
  std::unique_ptr<APIClient> api;
  std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
  std::unique_ptr<LiveCleanupController> controller;
  // In seconds. It moves only when a test adds to it.
  double clock = 1000;
};

// Without an open panel there is no session, so a line is dropped at once and not saved for later.
TEST_F(LiveCleanupControllerTest, PanelClosedAllAlongSendsNothingUntilItOpens) {
  startRecording(false);
  controller->add(CaptionSpeaker::me, "dropped line", 1.0);
  clock += 300;
  controller->tick();
  EXPECT_FALSE(controller->isActive());
  EXPECT_FALSE(controller->runner());

  controller->setPanelOpen(true);
  // With no earlier session to go on with, resume() starts one, and its 90 seconds begin here.
  controller->resume("en-US");
  EXPECT_TRUE(controller->isActive());
  EXPECT_TRUE(controller->isChecking());
  controller->add(CaptionSpeaker::farSide, "kept line", 2.0);
  clock += 90;
  controller->tick();
  ASSERT_TRUE(finished(1));
  const auto bodies = server.model().cleanupRequests();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_EQ(bodies[0]["lines"].size(), 1u);
  EXPECT_EQ(bodies[0]["lines"][0]["text"], "kept line");

  // Without the panel and without a session the stop flushes nothing.
  LiveCleanupController closed(api.get());
  // The panel of this second controller was never opened, so it has no session and
  // recordingStopped() finds nothing to flush.
  closed.setRecording(true);
  closed.add(CaptionSpeaker::me, "x", 0.0);
  closed.recordingStopped();
  // The condition stays false on purpose: the loop turns for 50 ms so that an unwanted request
  // would reach the server.
  waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(cleanupRequests(), 1u);
}

TEST_F(LiveCleanupControllerTest, SendsOnTheFirstCheckAfterNinetySecondsAndOnlyWithNewLines) {
  startRecording();
  const std::string sessionId = controller->runner()->session().sessionId;
  // A UUID with its hyphens has 36 characters; the next check wants its letters in upper case.
  EXPECT_EQ(sessionId.size(), 36u);
  EXPECT_EQ(QString::fromStdString(sessionId).toUpper().toStdString(), sessionId);

  controller->add(CaptionSpeaker::me, "first", 1.5);
  clock += 85;
  controller->tick();
  // 85 + 4.9 = 89.9 seconds is still too early; the next 0.1 makes it due.
  clock += 4.9;
  controller->tick();
  EXPECT_EQ(cleanupRequests(), 0u);
  clock += 0.1;
  controller->tick();
  // tick() marks the view as working before it returns, while the request is still to be sent.
  EXPECT_TRUE(controller->view().working);
  ASSERT_TRUE(finished(1));
  EXPECT_FALSE(controller->view().working);
  EXPECT_EQ(controller->view().paragraphs.size(), 1u);

  // The time is long past due, but without lines nothing is sent. Once a line is there the very
  // next check sends it, with no new wait of 90 seconds.
  clock += 200;
  controller->tick();  // no new lines
  controller->add(CaptionSpeaker::farSide, "second", 97.25);
  controller->tick();
  ASSERT_TRUE(finished(2));

  const auto bodies = server.model().cleanupRequests();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["seq"], 0);
  EXPECT_EQ(bodies[1]["seq"], 1);
  EXPECT_EQ(bodies[0]["sessionId"], sessionId);
  // The first chunk leaves the key out. The second carries the summary that the server gave for
  // the first.
  EXPECT_FALSE(bodies[0].contains("previousSummary"));
  EXPECT_EQ(bodies[1]["previousSummary"], "first");
  EXPECT_EQ(bodies[1]["lines"][0]["speaker"], "far");
  EXPECT_DOUBLE_EQ(bodies[1]["lines"][0]["startSec"].get<double>(), 97.25);
}

TEST_F(LiveCleanupControllerTest, HidingThePanelKeepsTheSessionAndTheLastSendTime) {
  startRecording();
  controller->add(CaptionSpeaker::me, "one", 1.0);
  clock += 90;
  controller->tick();
  ASSERT_TRUE(finished(1));

  controller->setPanelOpen(false);
  controller->stopTimer();
  EXPECT_FALSE(controller->isChecking());
  controller->add(CaptionSpeaker::me, "two", 2.0);
  // 60 seconds since the last send is too early, with the panel hidden or not.
  clock += 60;
  controller->tick();
  EXPECT_EQ(cleanupRequests(), 1u);

  controller->setPanelOpen(true);
  controller->resume("en-US");
  EXPECT_TRUE(controller->isChecking());
  // If resume() started the count again, 31 seconds would not be enough and the second chunk would
  // not go out.
  clock += 31;  // 91 s since the last send, 31 s since the panel came back
  controller->tick();
  ASSERT_TRUE(finished(2));

  controller->setPanelOpen(false);
  controller->stopTimer();
  // The session lives on behind a hidden panel, so this line is collected, and the stop sends it
  // at once without regard to the 90 seconds.
  controller->add(CaptionSpeaker::farSide, "three", 3.0);
  controller->recordingStopped();
  ASSERT_TRUE(waitUntil([&] { return !controller->isActive(); }));
  EXPECT_EQ(cleanupRequests(), 3u);
  EXPECT_EQ(server.model().cleanupRequests()[2]["lines"][0]["text"], "three");
  // The stand-in gives a paragraph per line; the two of "me" in a row join into one.
  EXPECT_EQ(controller->view().paragraphs.size(), 2u);
}

TEST_F(LiveCleanupControllerTest, SixtyServerChunksEndTheChecksButNotSendNow) {
  startRecording();
  for (int i = 0; i < 60; ++i) {
    controller->add(CaptionSpeaker::me, "line " + std::to_string(i), i);
    // sendNow() ignores the clock, so sixty chunks can go through without moving it.
    ASSERT_EQ(await(controller->sendNow()), LiveCleanupOutcome::server);
  }
  controller->add(CaptionSpeaker::me, "more", 61.0);
  // Far more than 90 seconds, with a line waiting, so only the limit of sixty can be what holds
  // the check back.
  clock += 500;
  controller->tick();
  waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(cleanupRequests(), 60u);
  // A send asked for by hand is not bound by that limit.
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::server);
  EXPECT_EQ(cleanupRequests(), 61u);
}

TEST_F(LiveCleanupControllerTest, LinesQueueWhileAChunkIsOutAndStopThenFlushesNothing) {
  startRecording();
  // The server takes the request and gives no answer until releaseHeld().
  server.script(routes::kLiveCleanup, StandinReply::withFault(StandinReply::Fault::hang));
  controller->add(CaptionSpeaker::me, "held", 1.0);
  clock += 90;
  controller->tick();
  ASSERT_TRUE(requestHeld());

  controller->add(CaptionSpeaker::farSide, "while held", 2.0);
  EXPECT_TRUE(controller->view().working);
  EXPECT_TRUE(controller->runner()->panelView().working);
  // A second check is due and a line is waiting, yet only one chunk may be out at a time.
  // sendNow() reports the same case as skipped instead of waiting.
  clock += 90;
  controller->tick();
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::skipped);

  // The stop doesn't wait for the held chunk and doesn't send another beside it. The controller
  // becomes inactive while the request is still open.
  controller->recordingStopped();
  ASSERT_TRUE(waitUntil([&] { return !controller->isActive(); }));
  server.releaseHeld();
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(cleanupRequests(), 1u);
  EXPECT_FALSE(controller->isActive());
  // The line that came in meanwhile waits for the next chunk.
  EXPECT_TRUE(controller->runner()->hasPending());
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::server);
  const auto bodies = server.model().cleanupRequests();
  ASSERT_EQ(bodies.size(), 2u);
  // The held chunk took seq 0 when it finished, so the waiting line goes out as seq 1, and without
  // the line already sent.
  EXPECT_EQ(bodies[1]["seq"], 1);
  ASSERT_EQ(bodies[1]["lines"].size(), 1u);
  EXPECT_EQ(bodies[1]["lines"][0]["text"], "while held");
}

TEST_F(LiveCleanupControllerTest, RawChunkWithoutStatusLogsMinusOne) {
  startRecording();
  // Every request is dropped, not just one, because a lost connection is tried again and the
  // second try would otherwise succeed.
  server.scriptAlways(routes::kLiveCleanup, StandinReply::withFault(StandinReply::Fault::dropConnection));
  LogCapture log;
  controller->add(CaptionSpeaker::me, "x", 1.0);
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::rawOnly);
  EXPECT_TRUE(log.contains("live cleanup seq 0 kept raw (status -1)")) << log.lines().join("\n").toStdString();
}

// A 500, a lost connection and a timeout are tried once more; a 503, a 429 and an unreadable body
// are not. What still fails then goes to the cleaner if there is one, and stays raw if not.
TEST_F(LiveCleanupControllerTest, FaultsGiveThePolicysOutcomeAndLaterChunksStillGo) {
  const struct {
    const char* name;
    std::vector<StandinReply> replies;
    bool withCleaner;
    bool shortTimeout;
    std::size_t sends;
    LiveCleanupOutcome outcome;
  } cases[]{
      {"500 twice", {StandinReply::answer(500, R"({"error":"x"})"), StandinReply::answer(500, R"({"error":"x"})")},
       false, false, 2, LiveCleanupOutcome::rawOnly},
      {"500 then 200", {StandinReply::answer(500, R"({"error":"x"})")}, false, false, 2,
       LiveCleanupOutcome::server},
      {"503", {StandinReply::answer(503, R"({"error":"busy"})")}, false, false, 1, LiveCleanupOutcome::rawOnly},
      {"429 with a cleaner", {StandinReply::answer(429, R"({"error":"slow"})")}, true, false, 1,
       LiveCleanupOutcome::onDevice},
      {"garbage", {StandinReply::withFault(StandinReply::Fault::garbageBody)}, false, false, 1,
       LiveCleanupOutcome::rawOnly},
      {"dropped twice",
       {StandinReply::withFault(StandinReply::Fault::dropConnection),
        StandinReply::withFault(StandinReply::Fault::dropConnection)},
       true, false, 2, LiveCleanupOutcome::onDevice},
      {"hang twice",
       {StandinReply::withFault(StandinReply::Fault::hang), StandinReply::withFault(StandinReply::Fault::hang)},
       false, true, 2, LiveCleanupOutcome::rawOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearScripts();
    // The log is emptied so that the request counts below belong to this case alone.
    server.clearLog();
    // With the short limit a hanging request fails after 300 ms instead of a minute.
    api->setIdleTimeout(c.shortTimeout ? std::chrono::milliseconds(300) : std::chrono::seconds(60));
    // Replaces the controller, so each case has a new session that counts from seq 0.
    makeController(nullptr, c.withCleaner);
    startRecording();
    // The replies are used up in order and then the server answers normally. That gives "500 then
    // 200" its success, and the second line its own.
    for (const StandinReply& reply : c.replies) server.script(routes::kLiveCleanup, reply);
    controller->add(CaptionSpeaker::me, "first", 1.0);
    EXPECT_EQ(await(controller->sendNow()), c.outcome);
    EXPECT_EQ(cleanupRequests(), c.sends);
    // Lets go of the requests that the hang case left open at the server.
    server.releaseHeld();
    controller->add(CaptionSpeaker::me, "second", 2.0);
    EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::server);
    EXPECT_EQ(cleanupRequests(), c.sends + 1);
    // A retry carries the same chunk; the next chunk has the next seq.
    const auto requests = server.requests(routes::kLiveCleanup);
    ASSERT_EQ(requests.size(), c.sends + 1);
    const kvz::Json first = kvz::Json::parse(requests.front().body);
    EXPECT_EQ(first["seq"], 0);
    // Whole bodies are compared, so a retry may not add lines or change its seq. With a single
    // send there is no retry and the loop doesn't run.
    for (std::size_t i = 1; i < c.sends; ++i) EXPECT_EQ(kvz::Json::parse(requests[i].body), first);
    EXPECT_EQ(kvz::Json::parse(requests.back().body)["seq"], 1);
  }
}

// Both clients refuse on their own side: one has no token, the other would send it unencrypted to
// another machine.
TEST_F(LiveCleanupControllerTest, WithoutATokenOrOverPlainHttpElsewhereNothingIsSent) {
  APIClient noToken(QUrl(QString::fromStdString(server.baseUrl())), QString());
  APIClient elsewhere(QUrl("http://192.0.2.1:9"), QStringLiteral("test-token"));
  for (APIClient* client : {&noToken, &elsewhere}) {
    makeController(client);
    startRecording();
    controller->add(CaptionSpeaker::me, "private words", 1.0);
    // The short limit makes the test fail if the refusal has to wait for the network.
    EXPECT_EQ(await(controller->sendNow(), std::chrono::seconds(5)), LiveCleanupOutcome::rawOnly);
    // Such a refusal ends sending for the session, so the second line and the stop below don't try
    // again.
    EXPECT_TRUE(controller->runner()->session().stopped);
    controller->add(CaptionSpeaker::me, "more", 2.0);
    controller->recordingStopped();
    ASSERT_TRUE(waitUntil([&] { return !controller->isActive(); }));
    // The controller points to a client that lives in this test, so it has to go before the test
    // ends and not in TearDown().
    controller.reset();
  }
  EXPECT_EQ(cleanupRequests(), 0u);
}

// A chunk already on its way is still taken when it succeeds, but after the sign-out a failed one
// gets no second try and no further chunk is sent.
TEST_F(LiveCleanupControllerTest, SignOutWhileAChunkIsOutEndsSending) {
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    server.clearScripts();
    server.clearLog();
    // The previous round signed its client out, so each round needs one that has a token again.
    api = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())), QStringLiteral("test-token"));
    makeController();
    startRecording();
    StandinReply held = StandinReply::withFault(StandinReply::Fault::hang);
    // The status used when the held request is released, here the 500 that would normally be tried
    // again.
    if (status != 200) held.status = status;
    server.script(routes::kLiveCleanup, held);
    controller->add(CaptionSpeaker::me, "one", 1.0);
    clock += 90;
    controller->tick();
    ASSERT_TRUE(requestHeld());
    api->signOut();
    server.releaseHeld();
    ASSERT_TRUE(finished(1));
    // The answer counts as a server call though the user signed out while it was pending.
    EXPECT_EQ(controller->runner()->session().serverCalls, status == 200 ? 1 : 0);

    controller->add(CaptionSpeaker::me, "two", 2.0);
    // The second chunk is due, but the attempt ends at the client and stops the session, so the
    // server's count stays at one.
    clock += 90;
    controller->tick();
    ASSERT_TRUE(waitUntil([&] { return !controller->runner()->working(); }));
    controller->recordingStopped();
    ASSERT_TRUE(waitUntil([&] { return !controller->isActive(); }));
    EXPECT_TRUE(controller->runner()->session().stopped);
    EXPECT_EQ(cleanupRequests(), 1u);
  }
}

TEST_F(LiveCleanupControllerTest, AFlushFinishingAfterResetLeavesTheNewSessionAlone) {
  startRecording();
  server.script(routes::kLiveCleanup, StandinReply::withFault(StandinReply::Fault::hang));
  controller->add(CaptionSpeaker::me, "old meeting", 1.0);
  // Stopping sends the line at once, and the hang keeps that flush open across the reset below.
  controller->recordingStopped();
  ASSERT_TRUE(requestHeld());
  // A weak pointer, so the test doesn't keep the old runner alive. When it expires, the old flush
  // has finished and let go of it.
  std::weak_ptr<kvz::LiveCleanupRunner> old = controller->runner();

  controller->reset();
  startRecording();
  controller->add(CaptionSpeaker::me, "new meeting", 1.0);
  // Copies of the new session's state, taken while the old answer is still held, to compare with
  // once it has arrived.
  const auto view = controller->view();
  const auto session = controller->runner()->session();
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return old.expired(); }));

  EXPECT_TRUE(controller->isActive());
  EXPECT_EQ(controller->view(), view);
  EXPECT_EQ(controller->runner()->session(), session);
  clock += 90;
  controller->tick();
  ASSERT_TRUE(finished(1));
  const auto bodies = server.model().cleanupRequests();
  ASSERT_EQ(bodies.size(), 2u);
  // The new meeting counts from 0 by itself and carries none of the old lines.
  EXPECT_EQ(bodies[1]["seq"], 0);
  EXPECT_EQ(bodies[1]["lines"][0]["text"], "new meeting");
}

TEST_F(LiveCleanupControllerTest, NothingOfTheMeetingIsLogged) {
  // Switches on all levels of the app's own log categories, so that debug lines are searched too.
  // The rules are set back before the checks.
  QLoggingCategory::setFilterRules(QStringLiteral("co.quorvanelab.*=true"));
  LogCapture log;
  // Each text of the meeting holds the marker, the model's answer included, so one search finds
  // any of them in the log.
  model->otherwise = "MARKER-DEVICE answer";
  makeController(nullptr, true);
  startRecording();
  const std::string sessionId = controller->runner()->session().sessionId;
  controller->add(CaptionSpeaker::me, "MARKER-ONE said this", 1.0);
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::server);
  server.script(routes::kLiveCleanup, StandinReply::answer(429, R"({"error":"slow"})"));
  controller->add(CaptionSpeaker::farSide, "MARKER-TWO said that", 2.0);
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::onDevice);
  // A 400 keeps the chunk raw even though a cleaner is there, so the three sends log all three
  // outcomes.
  server.script(routes::kLiveCleanup, StandinReply::answer(400, R"({"error":"bad"})"));
  controller->add(CaptionSpeaker::me, "MARKER-THREE", 3.0);
  EXPECT_EQ(await(controller->sendNow()), LiveCleanupOutcome::rawOnly);
  QLoggingCategory::setFilterRules(QString());

  const QString summary = QString::fromStdString(controller->view().summary.value_or("MARKER"));
  // The first eight characters of the session id must be logged, so that lines can be matched to a
  // session. The loop below checks that the full id is not.
  EXPECT_TRUE(log.contains(QString::fromStdString(sessionId.substr(0, 8))));
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains("MARKER")) << line.toStdString();
    EXPECT_FALSE(line.contains(summary)) << line.toStdString();
    EXPECT_FALSE(line.contains(QString::fromStdString(sessionId))) << line.toStdString();
  }
}

}  // namespace
}  // namespace welm::test
