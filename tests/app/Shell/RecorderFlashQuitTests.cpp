/*
 * Checks the hub's short messages, its meeting prompts and the way it quits. Flash timers run on a
 * sleeper double that records each requested wait and holds it until released, so no test sits
 * through the real time. Prompts enter through the detector's handler and leave as posts on the
 * notification center double, and answers come back through respond. Quit tests script the
 * prompt's answer and count terminations, comparing them with what the engine was told to do. The
 * last tests cover the menu inputs and revealing the last recording.
 */
#include <cmath>
#include <limits>

#include <QSignalSpy>

#include "EventLoopWait.h"
#include "HubFixture.h"
#include "KVZCore/Menu/MenuState.h"
#include "Menu/UpdateController.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using Answer = QuitPrompt::Answer;

class RecorderFlash : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check
    // makeHub would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    makeHub();
  }
};

TEST_F(RecorderFlash, aNewerFlashReplacesTheOlderAndGetsItsFullTime) {
  hub->flash(QStringLiteral("첫째"), 12);
  hub->flash(QStringLiteral("둘째"), 12);
  // Both waits are the full 12 s (12 becomes 12000 ms): the second message does not inherit what
  // was left of the first one's time.
  EXPECT_EQ(flashSleeper->requested(), (std::vector<std::chrono::milliseconds>{12000ms, 12000ms}));
  settle();
  EXPECT_EQ(hub->flashMessage(), QStringLiteral("둘째")) << "the first timer, cancelled, clears nothing";
  // Two waits were requested and one is held, so the first has been cancelled, not just outlived.
  EXPECT_EQ(flashSleeper->held(), 1);
  flashSleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return !hub->flashMessage().has_value(); }));
}

TEST_F(RecorderFlash, dismissingCancelsTheTimerAndALaterFlashWorks) {
  hub->flash(QStringLiteral("하나"), 12);
  hub->dismissFlash();
  EXPECT_FALSE(hub->flashMessage().has_value());
  settle();
  // The dismissed message's wait is gone. Were it still held, releasing the sleeper later could
  // clear the next message too early.
  EXPECT_EQ(flashSleeper->held(), 0);
  hub->flash(QStringLiteral("둘"), 5);
  EXPECT_EQ(hub->flashMessage(), QStringLiteral("둘"));
  EXPECT_EQ(flashSleeper->requested().back(), 5000ms);
  flashSleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return !hub->flashMessage().has_value(); }));
}

TEST_F(RecorderFlash, aTimeThatIsNotPositiveAndFiniteClearsAtTheNextTurn) {
  // NaN compares false with everything and infinity is above zero, so a plain check for seconds <=
  // 0 would let both through. Each value must still show the message first and clear it within a
  // second.
  for (double seconds : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(seconds);
    hub->flash(QStringLiteral("잠깐"), seconds);
    EXPECT_EQ(hub->flashMessage(), QStringLiteral("잠깐"));
    ASSERT_TRUE(eventually([&] { return !hub->flashMessage().has_value(); }, 1s));
  }
  // The four cases clear without asking the sleeper for any wait, so no unusable duration reaches
  // it.
  EXPECT_TRUE(flashSleeper->requested().empty());
}

// MARK: prompts

class RecorderPrompts : public HubFixture {};

TEST_F(RecorderPrompts, eachPromptGoesOutInItsCategoryWithItsAction) {
  makeHub();
  // Prompts are posted only while notifications are granted, and that state arrives
  // asynchronously, so a prompt sent before this wait could be dropped.
  ASSERT_TRUE(eventually([&] { return hub->permissions().permissions().notifications == kvz::Permission::granted; }));
  struct Case {
    kvz::DetectorPrompt prompt;
    const char* category;
    const char* action;
  };
  const Case cases[] = {
      {kvz::DetectorPrompt::endOfCall(), "welm.meeting.prompt.stop", "stop"},
      {kvz::DetectorPrompt::startForEvent("e1", "주간 회의", kvz::MeetingPlatform::zoom), "welm.meeting.prompt.start", "start"},
      {kvz::DetectorPrompt::startForMicInUse("Slack"), "welm.meeting.prompt.start", "start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    center->posts.clear();
    // Calls the handler as the detector would, so the whole path from prompt to posted
    // notification is covered.
    detection->handler(c.prompt);
    ASSERT_TRUE(eventually([&] { return center->posts.size() == 1; }));
    const NotificationRequest& posted = center->posts.front();
    EXPECT_EQ(posted.category, QString::fromUtf8(c.category));
    EXPECT_EQ(posted.userInfo.value(QStringLiteral("action")).toString(), QString::fromUtf8(c.action));
    EXPECT_EQ(posted.title, QString::fromStdString(c.prompt.title()));
    EXPECT_EQ(posted.body, QString::fromStdString(c.prompt.body()));
    EXPECT_TRUE(posted.defaultSound);
    EXPECT_TRUE(posted.staysUntilAnswered) << "a prompt the server closed could not be answered";
    EXPECT_TRUE(posted.identifier.startsWith(QStringLiteral("prompt-")));
  }
}

TEST_F(RecorderPrompts, promptsLeaveTheScreenOnceTheyNoLongerApply) {
  makeHub();
  signIn();
  ASSERT_TRUE(eventually([&] { return hub->permissions().permissions().notifications == kvz::Permission::granted; }));
  // Posts one prompt and returns its identifier for the withdrawal checks. A fatal assertion
  // cannot be used in a lambda that returns a value, so a missing post is reported by the
  // expectation and yields an empty string instead of reading front of an empty list.
  const auto postedIdentifier = [&](const kvz::DetectorPrompt& prompt) {
    center->posts.clear();
    detection->handler(prompt);
    EXPECT_TRUE(eventually([&] { return center->posts.size() == 1; }));
    return center->posts.empty() ? QString() : center->posts.front().identifier;
  };
  // "Start recording?" goes once recording started, whichever way it was started.
  const QString start = postedIdentifier(kvz::DetectorPrompt::startForMicInUse("Slack"));
  EXPECT_TRUE(center->withdrawn.empty());
  startAndWait();
  EXPECT_EQ(center->withdrawn, std::vector<QString>{start});
  // "Stop recording?" goes once the recording stopped.
  const QString stop = postedIdentifier(kvz::DetectorPrompt::endOfCall());
  stopAndWait();
  EXPECT_EQ(center->withdrawn, (std::vector<QString>{start, stop}));
  // A call that ended takes its unanswered start prompt away.
  const QString again = postedIdentifier(kvz::DetectorPrompt::startForMicInUse("Slack"));
  // The end-of-call prompt is posted after the start prompt was left unanswered; its arrival is
  // what withdraws the earlier one.
  postedIdentifier(kvz::DetectorPrompt::endOfCall());
  EXPECT_EQ(center->withdrawn.back(), again);
  // Quitting takes every notification of ours away.
  hub->confirmQuit();  // quits once the stopped recording is in the upload store
  ASSERT_TRUE(eventually([&] { return terminations == 1; }));
  EXPECT_EQ(center->withdrawnAll, 1);
}

TEST_F(RecorderPrompts, noPromptWhileNotificationsAreNotGranted) {
  makeHub();
  center->answer = NotificationCenter::Authorization::denied;
  // Changing the double's answer is not enough: the hub works from the permissions it last read,
  // so they are refreshed and awaited before the prompt is posted.
  hub->permissions().refresh();
  ASSERT_TRUE(eventually([&] { return hub->permissions().permissions().notifications == kvz::Permission::denied; }));
  hub->postPromptNotification(kvz::DetectorPrompt::endOfCall());
  settle();
  EXPECT_TRUE(center->posts.empty());
}

TEST_F(RecorderPrompts, aClickOnAPromptOrANoteReachesTheHubAfterBootstrap) {
  makeHub();
  signIn();
  const QVariantMap start{{QStringLiteral("action"), QStringLiteral("start")}};
  center->respond(QStringLiteral("welm.meeting.prompt.start"), start);
  settle();
  EXPECT_EQ(engine->engines, 0) << "before bootstrap the application ignores responses";

  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
  center->respond(QStringLiteral("welm.meeting.prompt.start"), start);
  ASSERT_TRUE(eventually([&] { return hub->isRecording(); }));
  center->respond(QStringLiteral("welm.note.ready"), {{QStringLiteral("noteId"), QStringLiteral("n-1")}});
  // Asserted without a wait: the response opens the note before respond returns, and the noteId
  // from the user info ends up in the request.
  ASSERT_EQ(noteOpener->opened.size(), 1u);
  EXPECT_EQ(noteOpener->opened[0], kvz::NoteOpenRequest{kvz::NoteOpenRequest::Notification{"n-1"}});
  center->respond(QStringLiteral("welm.meeting.prompt.stop"), {{QStringLiteral("action"), QStringLiteral("stop")}});
  ASSERT_TRUE(eventually([&] { return !hub->isRecording(); }));
}

// MARK: quit

class RecorderQuit : public SignedInHubFixture {};

TEST_F(RecorderQuit, whileIdleQuitsWithoutAsking) {
  hub->confirmQuit();
  EXPECT_EQ(quitPrompt->asked, 0);
  EXPECT_EQ(terminations, 1);
}

TEST_F(RecorderQuit, anInstalledUpdateQuitsThroughTheQuitItem) {
  // The updated copy waits for this one to end.
  emit hub->updates().quitRequested();
  EXPECT_EQ(quitPrompt->asked, 0);
  EXPECT_EQ(terminations, 1);
}

TEST_F(RecorderQuit, whileRecordingTheAnswerDecides) {
  struct Case {
    const char* name;
    Answer answer;
    int terminations;
    bool stopped;   // the engine was asked to stop
    bool recording; // still recording afterwards
  };
  // Only "stop and quit" asks the engine to stop. "Quit now" ends the recording by dropping the
  // engine, and "keep recording" leaves both the engine and the application running.
  const Case cases[] = {
      {"keep recording", Answer::keepRecording, 0, false, true},
      {"quit now", Answer::quitNow, 1, false, false},
      {"stop and quit", Answer::stopAndQuit, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = std::make_shared<EngineScript>();
    engine->recordingFile = scratch / "recording.m4a";
    terminations = 0;
    quitPrompt->asked = 0;
    quitPrompt->answer = c.answer;
    // After "keep recording" the previous hub is still recording, so it is ended here before the
    // next case builds its own with a new engine script and client.
    hub.reset();
    client = makeClient(standinUrl());
    makeHub();
    signIn();
    startAndWait();
    hub->confirmQuit();
    // For "keep recording" this holds at once, as 0 terminations are expected, so the settle that
    // follows is what would reveal a late quit. "Stop and quit" has to wait for the stop to
    // finish.
    ASSERT_TRUE(eventually([&] { return terminations == c.terminations && !hub->isStopping(); }, 5s));
    settle();
    EXPECT_EQ(quitPrompt->asked, 1);
    EXPECT_EQ(terminations, c.terminations);
    const auto lines = engine->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "stop") == 1, c.stopped);
    EXPECT_EQ(hub->isRecording(), c.recording);
    if (c.answer == Answer::quitNow) {
      EXPECT_EQ(lines.back(), "destroyed") << "the engine is dropped; its session stays for recovery";
    }
    if (c.answer == Answer::stopAndQuit) {
      // The recording is in the upload store by the time the application ends, so the next launch
      // can find it there.
      EXPECT_EQ(UploadStore::pending().size(), 1u);
    }
  }
}

// The quit sequence alone shuts the hub down, after it refused hand-overs: when the hub asks to
// quit, its recording is still there to be made safe by that sequence.
TEST_F(RecorderQuit, theHubAsksToQuitBeforeItsWorkStops) {
  startAndWait();
  quitPrompt->answer = Answer::quitNow;
  std::vector<std::string> linesWhenAsked;
  bool recordingWhenAsked = false;
  // Copies the state at the moment the hub asks to terminate. Afterwards the engine is destroyed,
  // and the checks below could no longer tell which came first.
  onTerminate = [&] {
    linesWhenAsked = engine->lines();
    recordingWhenAsked = hub->isRecording();
  };
  hub->confirmQuit();
  ASSERT_EQ(terminations, 1);
  EXPECT_TRUE(recordingWhenAsked);
  EXPECT_EQ(std::count(linesWhenAsked.begin(), linesWhenAsked.end(), "destroyed"), 0);
  EXPECT_EQ(engine->lines().back(), "destroyed");
  EXPECT_FALSE(hub->isRecording());
}

TEST_F(RecorderQuit, aSecondQuitWhileTheQuestionIsOpenIsIgnored) {
  startAndWait();
  quitPrompt->answer = Answer::keepRecording;
  // Calls confirmQuit again from inside the open question, as a second quit would. The nested call
  // must return without asking, which keeps the count at 1.
  quitPrompt->whileOpen = [&] { hub->confirmQuit(); };
  hub->confirmQuit();
  EXPECT_EQ(quitPrompt->asked, 1);
  EXPECT_EQ(terminations, 0);
  EXPECT_TRUE(hub->isRecording());
}

// MARK: menu inputs and small actions

TEST_F(RecorderQuit, menuInputsComeFromLiveState) {
  hub->handleEnqueueResult(UploadStore::EnqueueResult::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyAdmitted("r-2")));
  const kvz::MenuInputs inputs = hub->menuInputs();
  EXPECT_TRUE(inputs.onboardingComplete);
  EXPECT_TRUE(inputs.signedIn);
  EXPECT_FALSE(inputs.isRecording);
  EXPECT_EQ(inputs.job, kvz::MeetingJob::processing("r-2"));
  // Reads through me() without a check, which relies on the fixture having signed in and loaded
  // the account.
  EXPECT_EQ(inputs.remainingMinutes, hub->auth().me()->remainingMinutes);
  EXPECT_EQ(inputs.queuedCount, 0);
  EXPECT_EQ(hub->menuModel(), kvz::MenuState::derive(inputs));
}

TEST_F(RecorderQuit, revealShowsTheLastRecordingOrNothing) {
  hub->revealLastRecording();
  EXPECT_TRUE(revealer->revealed.empty());
  startAndWait();
  stopAndWait();
  hub->revealLastRecording();
  ASSERT_EQ(revealer->revealed.size(), 1u);
  EXPECT_EQ(revealer->revealed[0], QString::fromStdString(engine->recordingFile.string()));
}

TEST_F(RecorderQuit, aRecordingWhoseFileIsGoneIsNoLongerOffered) {
  startAndWait();
  stopAndWait();
  ASSERT_TRUE(hub->lastRecordingURL().has_value());
  hub->revealLastRecording();
  // The condition never holds, so this is a plain 200 ms wait, giving a wrongful removal of the
  // URL time to show.
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(hub->lastRecordingURL().has_value()) << "the file is there: the row stays";

  // Uploaded and released: the file is deleted behind the popover's back.
  std::filesystem::remove(engine->recordingFile);
  hub->revealLastRecording();
  ASSERT_TRUE(waitUntil([&] { return !hub->lastRecordingURL().has_value(); }));
  hub->revealLastRecording();
  // The first reveal and the one just after the deletion make 2. That second one still reaches the
  // revealer; the URL is cleared afterwards, so the third call has nothing to pass on.
  EXPECT_EQ(revealer->revealed.size(), 2u) << "nothing more is revealed";
}

}  // namespace
}  // namespace welm::test
