/*
 * Follows one recording through the hub: the gates before a start, the engine's start, level
 * reports and warnings, the stop, and the hand-over to the upload store and queue. The engine is a
 * script whose errors, refused ids and stop gate the tests set beforehand, and whose lines tell
 * what it was asked to do. The fixture signs in first, so startAndWait can go straight to
 * recording. Start and stop finish asynchronously, so their results are awaited, while calls such
 * as handleLevels and handleEnqueueResult are checked at once.
 */
#include <QSignalSpy>
#include <QTimer>

#include "HubFixture.h"
#include "StandinRoutes.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::MeetingJob;
using kvz::MeetingJobEvent;

class RecorderRecording : public SignedInHubFixture {};

TEST_F(RecorderRecording, startPassesTheOnboardingAndSignInGatesFirst) {
  struct Case {
    const char* name;
    bool onboarded;
    bool signedIn;
    int onboardingShows;
    bool signInWindow;
    bool records;
  };
  // The cases share one hub, so their order matters: the one that records comes last, because
  // nothing in the loop stops it.
  const Case cases[] = {
      {"first run", false, true, 1, false, false},
      {"signed out", true, false, 0, true, false},
      {"ready", true, true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onboarding->complete = c.onboarded;
    onboarding->shows = 0;
    if (!c.signedIn) hub->auth().signOut();
    hub->acknowledgeJob();
    hub->startRecording();
    settle();
    EXPECT_EQ(onboarding->shows, c.onboardingShows);
    QWidget* window = hub->signInWindow().window();
    // A window that was hidden still exists, so it counts as shown only when it is also visible.
    // This matters for the last case, which follows the one that opened it.
    EXPECT_EQ(window != nullptr && window->isVisible(), c.signInWindow);
    if (window) window->hide();
    EXPECT_EQ(hub->isRecording(), c.records);
    EXPECT_EQ(engine->engines, c.records ? 1 : 0) << "no engine behind a closed gate";
    // Restores the account for the next case, and waits because the signed-in state may arrive
    // later.
    if (!c.signedIn) {
      signIn();
      ASSERT_TRUE(eventually([&] { return hub->auth().state().isSignedIn(); }));
    }
  }
  // One start for three cases: the two closed gates never reached the captions.
  EXPECT_EQ(captions->calls, (std::vector<std::string>{"willStart", "started"}));
}

TEST_F(RecorderRecording, theOnboardingSignInStepOpensTheSignInWindow) {
  onboarding->complete = false;
  hub->startRecording();
  // The callback the hub handed over when it showed the onboarding.
  ASSERT_TRUE(onboarding->lastSignIn);
  onboarding->lastSignIn();
  EXPECT_NE(hub->signInWindow().window(), nullptr);
}

TEST_F(RecorderRecording, aDeniedMicrophoneLeavesNoJobAndShowsTheEnginesText) {
  // Puts a job on show first, so the test can see that even a start that fails clears it.
  hub->handleEnqueueResult(UploadStore::EnqueueResult::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyAdmitted("r-0")));
  ASSERT_TRUE(hub->jobs().job.has_value());
  engine->startError = kvz::CaptureError::microphonePermissionDenied();
  hub->startRecording();
  // Waits for the start to end, not for a recording, since this start never becomes one.
  ASSERT_TRUE(eventually([&] { return !hub->isStarting(); }));
  EXPECT_FALSE(hub->isRecording());
  EXPECT_FALSE(hub->jobs().job.has_value()) << "the start cleared the job shown before";
  EXPECT_EQ(hub->flashMessage(), QString::fromStdString(kvz::CaptureError::microphonePermissionDenied().errorDescription()));
  EXPECT_EQ(flashSleeper->requested(), std::vector<std::chrono::milliseconds>{12000ms});
  EXPECT_EQ(engine->lines().back(), "destroyed");
}

TEST_F(RecorderRecording, aSessionIdNamingAnExistingSessionStartsUnderAFreshOne) {
  sessionIds = {"20261216-100000-AAAA"};
  // The engine refuses the id the hub is given first, as if that session existed. The hub must try
  // again under another id, and without a message, since the user has nothing to do about it.
  engine->refuseIds = {"20261216-100000-AAAA"};
  startAndWait();
  const auto lines = engine->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "start 20261216-100000-AAAA");
  EXPECT_NE(lines[1], lines[0]);
  EXPECT_EQ(lines[1].rfind("start ", 0), 0u);
  EXPECT_FALSE(hub->flashMessage().has_value());
}

TEST_F(RecorderRecording, startTellsTheDetectorPermissionsAndTicker) {
  engine->elapsed = 3725;
  startAndWait();
  EXPECT_TRUE(detection->live.isRecording);
  EXPECT_EQ(hub->permissions().systemAudioObserved(), kvz::Permission::granted);
  ASSERT_TRUE(eventually([&] { return hub->elapsed() == 3725; }));
  // 3725 s is 3600 + 2 * 60 + 5, hence 01:02:05.
  EXPECT_EQ(hub->elapsedText(), QStringLiteral("01:02:05"));
  stopAndWait();
  EXPECT_FALSE(detection->live.isRecording);
  EXPECT_EQ(hub->elapsed(), 0);
}

TEST_F(RecorderRecording, levelsAtTheThresholdAreSilenceAndAboveAreHeard) {
  startAndWait();
  const float threshold = detection->live.settings.silenceThreshold;
  // Lets 120 ms of silence build up since the start. The report at the threshold leaves the
  // microphone's silence running, so it reads at least 0.1 s, while the slightly louder far side
  // starts again near zero.
  QTest::qWait(120);
  hub->handleLevels(threshold, threshold + 0.01f);
  const auto inputs = hub->menuInputs();
  EXPECT_GE(inputs.micSilentSeconds, 0.1) << "a level equal to the threshold is silence";
  EXPECT_LT(inputs.systemSilentSeconds, 0.1);
  EXPECT_EQ(hub->micLevel(), threshold);
  EXPECT_EQ(detection->published.size(), 1u) << "each report goes through the end-of-call rule";
}

TEST_F(RecorderRecording, aLevelReportAfterStopIsDropped) {
  startAndWait();
  stopAndWait();
  hub->handleLevels(0.5f, 0.5f);
  EXPECT_EQ(hub->micLevel(), 0);
  EXPECT_EQ(hub->systemLevel(), 0);
  const auto inputs = hub->menuInputs();
  EXPECT_EQ(inputs.micSilentSeconds, 0) << "idle: no silence is reported";
  EXPECT_EQ(inputs.systemSilentSeconds, 0);
  EXPECT_TRUE(detection->published.empty());
}

TEST_F(RecorderRecording, aFarSideFailingAfterStartIsStoredAndMarksSystemAudioDenied) {
  startAndWait();
  ASSERT_EQ(hub->permissions().systemAudioObserved(), kvz::Permission::granted);
  {
    // The error is stored before the warning goes out, because the hub is checked right after the
    // callback, with no wait. The lock guards the script's state while it is changed.
    const std::lock_guard lock(engine->mutex);
    engine->systemAudioError = "시스템 오디오를 녹음하지 못했어요.";
  }
  engine->callbacks.warning("시스템 오디오를 녹음하지 못했어요.");
  EXPECT_EQ(hub->flashMessage(), QStringLiteral("시스템 오디오를 녹음하지 못했어요."));
  EXPECT_EQ(hub->systemAudioError(), std::optional<std::string>("시스템 오디오를 녹음하지 못했어요."));
  EXPECT_EQ(hub->permissions().systemAudioObserved(), kvz::Permission::denied);
  EXPECT_TRUE(hub->isRecording());
  stopAndWait();
  EXPECT_EQ(hub->menuInputs().systemAudioError, hub->systemAudioError()) << "kept until the next start";
}

TEST_F(RecorderRecording, aFinishedRecordingIsQueuedThenRefreshedAndKicked) {
  startAndWait();
  std::vector<std::optional<MeetingJob>> jobs;
  QObject scope;
  QObject::connect(hub.get(), &RecorderController::changed, &scope, [&] {
    // Keeps each change of the job once, so the first value it takes can be checked even after
    // later ones replaced it.
    if (jobs.empty() || jobs.back() != hub->jobs().job) jobs.push_back(hub->jobs().job);
  });
  stopAndWait();
  ASSERT_TRUE(eventually([&] { return !jobs.empty() && jobs.back().has_value(); }));
  const auto first = std::find_if(jobs.begin(), jobs.end(), [](const auto& job) { return job.has_value(); });
  EXPECT_EQ(*first, MeetingJob::queued(1)) << "queued before the queue has listed the file";
  EXPECT_EQ(hub->lastRecording()->fileURL, engine->recordingFile);
  EXPECT_EQ(hub->lastRecordingURL(), engine->recordingFile);
  ASSERT_EQ(hub->uploads().items().size(), 1u) << "the queue refreshed after the enqueue";
  EXPECT_EQ(captions->calls, (std::vector<std::string>{"willStart", "started", "stopped"}));
}

TEST_F(RecorderRecording, aFailedStopShowsItsTextAndHandsNothingOn) {
  startAndWait();
  engine->stopError = kvz::CaptureError::nothingRecorded();
  stopAndWait();
  EXPECT_EQ(hub->flashMessage(), QString::fromStdString(kvz::CaptureError::nothingRecorded().errorDescription()));
  EXPECT_FALSE(hub->lastRecording().has_value());
  settle();
  // The settle before this gives a wrong hand-over time to reach the store.
  EXPECT_TRUE(UploadStore::pending().empty());
}

TEST_F(RecorderRecording, aStopHeldOnItsWorkerKeepsTheLoopServingAndAQuitWaitsForTheSink) {
  startAndWait();
  engine->stopGate = std::make_shared<Gate>();
  hub->stopRecording();
  // Once the worker has reached the gate the stop is under way and stays so until the gate opens,
  // so the calls below surely fall in the middle of it.
  ASSERT_TRUE(engine->stopGate->waitUntilReached());
  bool timerFired = false;
  QTimer::singleShot(10, [&] { timerFired = true; });
  EXPECT_TRUE(eventually([&] { return timerFired; })) << "the UI thread is not waiting for the join";
  // Stop, start and quit during a held stop: the first two are ignored, and the quit is remembered
  // and carried out once the recording is handed over.
  hub->stopRecording();
  hub->startRecording();
  hub->confirmQuit();
  settle();
  EXPECT_EQ(quitPrompt->asked, 0) << "a quit during a stop asks nothing";
  EXPECT_EQ(terminations, 0);

  // What happened up to the quit (the quit sequence's own shutdown comes after it).
  std::vector<std::string> order;
  QObject scope;
  QObject::connect(hub.get(), &RecorderController::changed, &scope, [&] {
    // Noted only once, as changed keeps firing while the job stays set.
    if (hub->jobs().job && std::find(order.begin(), order.end(), "queued") == order.end()) order.push_back("queued");
  });
  QObject::connect(&hub->uploads(), &UploadQueue::itemsChanged, &scope, [&] { order.push_back("refreshed"); });
  QObject::connect(&hub->uploads(), &UploadQueue::runningChanged, &scope, [&](bool running) {
    if (running) order.push_back("kicked");
  });
  onTerminate = [&] {
    order.push_back("terminated");
    // Cuts the listeners at the moment of termination, so signals from the shutdown that follows
    // cannot land behind "terminated" in the list.
    QObject::disconnect(hub.get(), nullptr, &scope, nullptr);
    QObject::disconnect(&hub->uploads(), nullptr, &scope, nullptr);
  };
  engine->stopGate->open();
  ASSERT_TRUE(eventually([&] { return terminations == 1; }));
  const auto lines = engine->lines();
  const auto stops = std::count(lines.begin(), lines.end(), "stop");
  EXPECT_EQ(stops, 1) << "a second stop did nothing";
  EXPECT_EQ(engine->engines, 1) << "a start during the stop did nothing";
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "queued");
  EXPECT_EQ(order[1], "refreshed");
  EXPECT_EQ(order[2], "kicked");
  EXPECT_EQ(order.back(), "terminated");
  EXPECT_EQ(UploadStore::pending().size(), 1u) << "the recording reached the upload store";
}

TEST_F(RecorderRecording, anAdmittedDuplicateStartsAWatchAndShowsProcessing) {
  // The server already has this recording, so the hub skips the queue and watches r-7 for its
  // result. The second kind of duplicate, still waiting on this machine, shows as queued instead.
  hub->handleEnqueueResult(UploadStore::EnqueueResult::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyAdmitted("r-7")));
  EXPECT_EQ(hub->jobs().job, MeetingJob::processing("r-7"));
  EXPECT_EQ(hub->notes().watching(), std::vector<std::string>{"r-7"});
  hub->handleEnqueueResult(UploadStore::EnqueueResult::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyQueued("pending-x.m4a")));
  EXPECT_EQ(hub->jobs().job, MeetingJob::queued(1)) << "an already queued one shows as queued";
}

}  // namespace
}  // namespace welm::test

namespace welm::test {
namespace {

TEST_F(RecorderRecording, aFailedUploadShowsItsCodeWithACountOfAtLeastOne) {
  // Each attempt to create a recording gets a 500, so a retry cannot succeed and wipe the failure
  // before it is seen.
  server.scriptAlways(standin::routes::kCreateRecording, standin::StandinReply::answer(500, R"({"error":"boom"})"));
  startAndWait();
  stopAndWait();
  ASSERT_TRUE(eventually([&] {
    // The job may be absent or of another kind while the upload proceeds; both give a null pointer
    // here and the wait goes on until a queued job carries a failure tag.
    const auto* queued = hub->jobs().job ? hub->jobs().job->as<MeetingJob::Queued>() : nullptr;
    return queued && queued->failureTag.has_value();
  }));
  EXPECT_EQ(hub->jobs().job, MeetingJob::queued(1, "retryable"));
}

}  // namespace
}  // namespace welm::test
