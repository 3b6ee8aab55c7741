// The recording's phases as the hub drives them, and quitting while a start, a stop or a delivery
// is in flight: the quit sequence waits until the recording settled, then makes it safe.
#include <QSignalSpy>

#include "HubFixture.h"
#include "Shell/QuitSequence.h"
#include "Shell/RecordingTracker.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using Phase = RecordingTracker::Phase;
using Event = RecordingTracker::Event;

// MARK: the tracker

TEST(RecordingTracker, SettledComesOncePerSettleAndARefusedEventChangesNothing) {
  // Calls that return false must leave both the phase and the settled count as they were, so each
  // refusal here is followed by a check of one or both.
  RecordingTracker tracker;
  QSignalSpy settled(&tracker, &RecordingTracker::settled);
  EXPECT_TRUE(tracker.handle(Event::startRequested));
  EXPECT_FALSE(tracker.handle(Event::startRequested)) << "one start at a time";
  EXPECT_FALSE(tracker.handle(Event::stopRequested)) << "no stop before the start ended";
  EXPECT_EQ(tracker.phase(), Phase::starting);
  EXPECT_EQ(settled.count(), 0);
  EXPECT_TRUE(tracker.handle(Event::startSucceeded));
  EXPECT_EQ(settled.count(), 1);
  EXPECT_TRUE(tracker.handle(Event::deliveryBegan));  // a recovered recording, beside the recording
  EXPECT_TRUE(tracker.handle(Event::stopRequested));
  // A successful stop opens a delivery of its own. With the one begun above, two are in flight:
  // the first deliveryEnded leaves one and announces nothing, the second leaves none and brings
  // the second settle.
  EXPECT_TRUE(tracker.handle(Event::stopSucceeded));
  EXPECT_EQ(tracker.phase(), Phase::delivering);
  EXPECT_TRUE(tracker.handle(Event::deliveryEnded));
  EXPECT_EQ(settled.count(), 1) << "one delivery still in flight";
  EXPECT_FALSE(tracker.isIdle());
  EXPECT_TRUE(tracker.handle(Event::deliveryEnded));
  EXPECT_EQ(settled.count(), 2);
  EXPECT_TRUE(tracker.isIdle());
  EXPECT_FALSE(tracker.handle(Event::deliveryEnded)) << "nothing left to answer for";
  EXPECT_EQ(settled.count(), 2);

  // Closing abandons what runs: no settle is announced for it.
  EXPECT_TRUE(tracker.handle(Event::startRequested));
  // Closing is accepted even in the middle of a start, and it is final: the startRequested after
  // it is refused.
  EXPECT_TRUE(tracker.handle(Event::closed));
  EXPECT_EQ(settled.count(), 2);
  EXPECT_FALSE(tracker.handle(Event::startRequested));
}

TEST(RecordingTracker, WhenSettledRunsAtOnceOrAfterTheSettleWhileItsContextLives) {
  RecordingTracker tracker;
  int runs = 0;
  QObject context;
  tracker.whenSettled(&context, [&] { ++runs; });
  EXPECT_EQ(runs, 1) << "settled already: at once";

  tracker.handle(Event::startRequested);
  // The start is in flight now, so this callback is held back instead of running inside
  // whenSettled.
  tracker.whenSettled(&context, [&] { ++runs; });
  auto gone = std::make_unique<QObject>();
  bool ranForGone = false;
  // The context is destroyed before the settle, which must drop the callback; otherwise it could
  // run on state its owner has already freed.
  tracker.whenSettled(gone.get(), [&] { ranForGone = true; });
  gone.reset();
  tracker.handle(Event::startSucceeded);
  EXPECT_EQ(runs, 1) << "the code that settled it finishes first";
  // Unsettled again before the queued call: it waits for the next settle.
  tracker.handle(Event::stopRequested);
  // Turning the event loop lets the queued call arrive. It finds a stop in flight, so it has to go
  // on waiting rather than run on the strength of the earlier settle.
  QTest::qWait(20);
  EXPECT_EQ(runs, 1);
  // A failed stop ends the transition as well, so it counts as a settle and releases the waiting
  // callback.
  tracker.handle(Event::stopFailed);
  ASSERT_TRUE(eventually([&] { return runs == 2; }, 1s));
  QTest::qWait(20);
  EXPECT_EQ(runs, 2) << "once";
  EXPECT_FALSE(ranForGone);
}

// MARK: quitting through the quit sequence

class RecorderSettle : public SignedInHubFixture {
 protected:
  // The application's quit sequence over the hub; each step is journaled.
  std::unique_ptr<QuitSequence> quitSequence() {
    // The steps are given by position. The first hands the hub a continuation to call once the
    // recording settled; the later steps follow from that call. The last one only writes to the
    // journal, so the test's own event loop keeps running.
    return std::make_unique<QuitSequence>(QuitSequence::Steps{
        [this](std::function<void()> settled) { hub->settleForQuit(std::move(settled)); },
        [this] { steps.push_back("hand-over refused"); },
        [this] {
          steps.push_back("recording safe");
          // Counted before shutDown, so the number shows what had reached the upload store by the
          // time the sequence called the recording safe.
          pendingWhenSafe = UploadStore::pending().size();
          hub->shutDown();
        },
        {},
        {},
        [this](int) { steps.push_back("loop ended"); },
    });
  }

  // Step names in the order they ran. The tests take "loop ended" at the back as the sign that the
  // whole sequence is over.
  std::vector<std::string> steps;
  std::size_t pendingWhenSafe = 0;
};

TEST_F(RecorderSettle, aQuitDuringAStartWaitsForItThenLeavesTheRecordingForTheNextStart) {
  // The gate has to be in place before the start. Waiting until it is reached then proves the
  // engine is inside its start when the quit is requested.
  engine->startGate = std::make_shared<Gate>();
  hub->startRecording();
  ASSERT_TRUE(engine->startGate->waitUntilReached());
  auto quit = quitSequence();
  quit->request("termination signal");
  settle();
  EXPECT_TRUE(steps.empty()) << "nothing is torn down while the engine starts";
  EXPECT_EQ(hub->recording().phase(), Phase::starting);
  // Neither request may have an effect once the quit is waiting: below, the engine's journal holds
  // no "stop" and the engine count stays at 1.
  hub->stopRecording();
  hub->startRecording();

  engine->startGate->open();
  ASSERT_TRUE(eventually([&] { return !steps.empty() && steps.back() == "loop ended"; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"hand-over refused", "recording safe", "loop ended"}));
  const auto lines = engine->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "stop"), 0) << "dropped, not stopped: recovered at the next start";
  EXPECT_EQ(lines.back(), "destroyed");
  EXPECT_EQ(engine->engines, 1) << "nothing else started meanwhile";
  EXPECT_FALSE(hub->isRecording());
}

TEST_F(RecorderSettle, aQuitDuringAStopGivesUpTheJoinAndEndsOnceTheRecordingIsInTheUploadStore) {
  startAndWait();
  engine->stopGate = std::make_shared<Gate>();
  hub->stopRecording();
  ASSERT_TRUE(engine->stopGate->waitUntilReached());
  auto quit = quitSequence();
  quit->request("termination signal");
  // Read without turning the event loop in between, so the join must be cancelled within request()
  // itself and not at some later turn.
  const auto lines = engine->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "cancelJoin") << "a join can take minutes; its segments stay for recovery";
  // Cancelling the join does not count as the end of the stop. While the gate holds the engine,
  // the sequence may not take a step.
  settle();
  EXPECT_TRUE(steps.empty());

  // This engine stops all the same (as one whose join was already done).
  engine->stopGate->open();
  ASSERT_TRUE(eventually([&] { return !steps.empty() && steps.back() == "loop ended"; }));
  EXPECT_EQ(pendingWhenSafe, 1u) << "the stopped recording reached the upload store first";
  EXPECT_EQ(hub->recording().lifecycle().deliveries(), 0);
}

TEST_F(RecorderSettle, aQuitWhileARecordingIsDeliveredEndsOnceTheUploadStoreAnswered) {
  startAndWait();
  std::unique_ptr<QuitSequence> quit;
  bool answered = false;
  // Declared after the variables its slots capture, so it is destroyed first and both connections
  // are gone before quit and answered are.
  QObject scope;
  QObject::connect(hub.get(), &RecorderController::enqueueHandled, &scope, [&] { answered = true; });
  QObject::connect(hub.get(), &RecorderController::changed, &scope, [&] {
    // changed can fire many times. The quit is requested once, at the first change that finds the
    // phase delivering; later ones return here because quit is set.
    if (quit || hub->recording().phase() != Phase::delivering) return;
    quit = quitSequence();
    quit->request("termination signal");
    EXPECT_TRUE(steps.empty()) << "asked while the upload store copies the recording";
  });
  hub->stopRecording();
  ASSERT_TRUE(eventually([&] { return !steps.empty() && steps.back() == "loop ended"; }));
  ASSERT_TRUE(quit);
  EXPECT_TRUE(answered);
  EXPECT_EQ(pendingWhenSafe, 1u);
}

// MARK: the quit item

TEST_F(RecorderSettle, theQuitItemDuringAStartAsksOnceTheStartSettled) {
  struct Case {
    const char* name;
    bool startFails;
    int asked;  // the question while recording
    int terminations;
  };
  const Case cases[] = {
      {"the start succeeds: the question", false, 1, 0},
      {"the start fails: the quit", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous hub goes before its client and engine script are replaced, so each case starts
    // from a fresh hub with its counters at zero.
    hub.reset();
    client = makeClient(standinUrl());
    engine = std::make_shared<EngineScript>();
    engine->recordingFile = scratch / "recording.m4a";
    if (c.startFails) engine->startError = kvz::CaptureError::microphonePermissionDenied();
    engine->startGate = std::make_shared<Gate>();
    quitPrompt->asked = 0;
    // With this answer the question leads to no termination, so the succeeding start expects asked
    // 1 and terminations 0. After a failed start there is nothing to ask about: 0 and 1.
    quitPrompt->answer = QuitPrompt::Answer::keepRecording;
    terminations = 0;
    makeHub();
    signIn();
    hub->startRecording();
    ASSERT_TRUE(engine->startGate->waitUntilReached());
    hub->confirmQuit();
    hub->confirmQuit();  // asked twice while it starts: still one question
    settle();
    EXPECT_EQ(quitPrompt->asked, 0);
    EXPECT_EQ(terminations, 0);
    engine->startGate->open();
    ASSERT_TRUE(eventually([&] { return hub->recording().isSettled() && !hub->isStarting(); }));
    settle();
    EXPECT_EQ(quitPrompt->asked, c.asked);
    EXPECT_EQ(terminations, c.terminations);
  }
}

}  // namespace
}  // namespace welm::test
