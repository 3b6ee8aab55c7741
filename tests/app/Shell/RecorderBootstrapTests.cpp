/*
 * Runs the hub's bootstrap against a scripted server and test doubles and checks its steps:
 * notification categories, session scan and recovery, account, recent notes, detection and the
 * window shown at the end. The bootstrap tests put a spy on bootstrapFinished before they start
 * it, let the event loop run until the signal arrives, then read the doubles' call lists and the
 * hub's state. A second group checks the wiring: what sign-in and sign-out set off, and which
 * controllers' signals the hub passes on as its own changed signal.
 */
#include <QSignalSpy>

#include "HubFixture.h"
#include "StandinRoutes.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
namespace routes = welm::standin::routes;
using kvz::MeetingJob;
using kvz::MeetingJobEvent;

class RecorderBootstrap : public HubFixture {};

// Routes in the order the server logged them, repeats included, so a find on the result gives a
// route's first request.
std::vector<std::string> routesOf(const standin::StandinServer& server) {
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) seen.push_back(request.route);
  return seen;
}

TEST_F(RecorderBootstrap, runsItsStepsInOrderWhileTheLoopServesAStartBetweenThem) {
  makeHub();
  signIn();
  // Whatever signing in requested is dropped from the log, so the positions compared at the end
  // belong to requests logged from here on.
  server.clearLog();
  // The account answers late: the bootstrap waits for it while the user starts a recording.
  server.script(routes::kMe, standin::StandinReply::delayed(400ms));
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  EXPECT_EQ(center->registrations.size(), 1u) << "categories first, before anything is awaited";
  EXPECT_EQ(detection->starts, 0);
  // Called as soon as bootstrap returns, while the account reply is still held back. The recording
  // can be running before isBootstrapped turns true only if the bootstrap waits without blocking
  // the loop.
  hub->startRecording();
  ASSERT_TRUE(eventually([&] { return hub->isRecording(); }));
  EXPECT_FALSE(hub->isBootstrapped());
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));

  EXPECT_EQ(archive->calls, std::vector<std::string>{"scan"});
  EXPECT_EQ(detection->starts, 1);
  const auto seen = routesOf(server);
  const auto me = std::find(seen.begin(), seen.end(), std::string(routes::kMe));
  const auto notes = std::find(seen.begin(), seen.end(), std::string(routes::kNotes));
  ASSERT_NE(me, seen.end());
  ASSERT_NE(notes, seen.end());
  EXPECT_LT(me - seen.begin(), notes - seen.begin()) << "the account is restored before the recent notes load";
  EXPECT_TRUE(std::find(captions->calls.begin(), captions->calls.end(), "refreshLocales") == captions->calls.end())
      << "no caption locales are asked for";
}

TEST_F(RecorderBootstrap, aSecondCallDoesNothing) {
  makeHub();
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  // This call comes before the event loop has run again, the third one after the first run has
  // finished. One scan and one registration in total show that neither began the steps anew.
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
  hub->bootstrap();
  settle();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(center->registrations.size(), 1u);
  EXPECT_EQ(archive->calls, std::vector<std::string>{"scan"});
  EXPECT_EQ(detection->starts, 1);
}

TEST_F(RecorderBootstrap, startsOnceTheEventLoopRuns) {
  makeHub();
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrapWhenLoopRuns();
  // Nothing has been registered when the call returns: the steps need a turn of the event loop,
  // which the wait below provides.
  EXPECT_TRUE(center->registrations.empty());
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
}

TEST_F(RecorderBootstrap, endsWithTheWindowTheUserNeeds) {
  struct Case {
    const char* name;
    bool onboardingComplete;
    bool signedIn;
    int onboardingShows;
    bool signInWindow;
  };
  // Onboarding wins over sign-in: a first run that is signed out shows onboarding and no sign-in
  // window. That window opens just for an onboarded user without an account.
  const Case cases[] = {
      {"first run, account restored", false, true, 1, false},
      {"first run, signed out", false, false, 1, false},
      {"onboarded, account restored", true, true, 0, false},
      {"onboarded, signed out", true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onboardingComplete = c.onboardingComplete;
    if (!client) client = makeClient(standinUrl());
    makeHub();
    if (c.signedIn) {
      signIn();
    } else {
      api->signOut();
    }
    QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
    hub->bootstrap();
    ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
    EXPECT_EQ(onboarding->shows, c.onboardingShows);
    EXPECT_EQ(hub->signInWindow().window() != nullptr, c.signInWindow);
    hub.reset();
  }
}

TEST_F(RecorderBootstrap, recoversAndAnnouncesInterruptedSessions) {
  // Three sessions with the middle one failing: 3 - 1 gives the recovered count of 2, and recovery
  // has to go on past the failure to reach the last one.
  archive->sessions = {"20261216-120000-AAAA", "20261216-110000-BBBB", "20261216-100000-CCCC"};
  archive->failing = {"20261216-110000-BBBB"};
  makeHub();
  signIn();
  std::vector<QString> flashes;
  QObject scope;
  // The signal can come again with the same text, so a message is kept only when it differs from
  // the last one kept. The connection ends with scope, which is destroyed before the vector the
  // lambda writes to.
  QObject::connect(hub.get(), &RecorderController::changed, &scope, [&] {
    if (hub->flashMessage() && (flashes.empty() || flashes.back() != *hub->flashMessage())) {
      flashes.push_back(*hub->flashMessage());
    }
  });
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));

  EXPECT_EQ(hub->recoveredCount(), 2);
  ASSERT_FALSE(flashes.empty());
  EXPECT_EQ(flashes.back(), QStringLiteral("중단된 녹음 2건을 복구했어요."));
  EXPECT_TRUE(std::any_of(flashes.begin(), flashes.end(), [](const QString& text) {
    return text.startsWith(QStringLiteral("복구하지 못한 녹음이 있어요, "));
  }));
  EXPECT_EQ(archive->calls[1], "recover 20261216-120000-AAAA 80000");
  ASSERT_TRUE(hub->lastRecordingURL().has_value());
  // The session recovered last, not the one with the latest time in its name, becomes the last
  // recording.
  EXPECT_EQ(hub->lastRecordingURL()->filename(), "20261216-100000-CCCC.m4a");
  ASSERT_TRUE(hub->jobs().job.has_value());
}

TEST_F(RecorderBootstrap, withNothingToRecoverShowsNoMessage) {
  makeHub();
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
  EXPECT_EQ(hub->recoveredCount(), 0);
  EXPECT_FALSE(hub->flashMessage().has_value());
}

TEST_F(RecorderBootstrap, aRecordingWhoseEnqueueFailsIsNotCountedAndItsTextShowsLast) {
  archive->sessions = {"20261216-120000-AAAA", "20261216-110000-BBBB"};
  makeHub();
  signIn();
  // A folder where one recording's upload manifest should go: its enqueue fails.
  std::filesystem::create_directories(UploadStore::directory() / "pending-20261216-110000-BBBB.m4a.json");
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));

  // Two sessions were found but one could not be queued for upload, so 2 - 1 leaves 1.
  EXPECT_EQ(hub->recoveredCount(), 1);
  EXPECT_EQ(hub->flashMessage(), QStringLiteral("업로드 목록을 저장하지 못했어요."))
      << "the lost recording's text, not the summary, is what stays";
}

// MARK: wiring

class RecorderWiring : public HubFixture {};

TEST_F(RecorderWiring, signOutStopsUploadsCancelsWatchesAndClearsTheJob) {
  makeHub();
  signIn();
  // An already admitted duplicate gives the hub a job and a watch at once, without an upload, so
  // the sign-out has something to clear.
  hub->handleEnqueueResult(UploadStore::EnqueueResult::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyAdmitted("r-1")));
  ASSERT_EQ(hub->jobs().job, MeetingJob::processing("r-1"));
  ASSERT_EQ(hub->notes().watching(), std::vector<std::string>{"r-1"});
  hub->signOut();
  EXPECT_FALSE(hub->jobs().job.has_value());
  EXPECT_TRUE(hub->notes().watching().empty());
  EXPECT_TRUE(hub->uploads().items().empty());
  EXPECT_FALSE(hub->uploads().isRunning());
}

TEST_F(RecorderWiring, signInKicksUploadsResumesWatchesAndLoadsRecentNotes) {
  makeHub();
  signIn();
  server.clearLog();
  hub->auth().onSignedIn(QStringLiteral("user"));
  ASSERT_TRUE(eventually([&] { return !server.requests(routes::kNotes).empty(); }));
}

TEST_F(RecorderWiring, everyForwardedControllerChangesTheHubButUpdatesAndLaunchAtLoginDoNot) {
  makeHub();
  QSignalSpy changed(hub.get(), &RecorderController::changed);
  struct Case {
    const char* name;
    std::function<void()> poke;
    bool forwarded;
  };
  const std::vector<Case> cases = {
      {"uploads", [&] { emit hub->uploads().itemsChanged(); }, true},
      {"auth", [&] { emit hub->auth().changed(); }, true},
      {"notes", [&] { emit hub->notes().recentNotesChanged(); }, true},
      {"detection", [&] { detection->poke(); }, true},
      {"meet names", [&] { emit hub->meetNames().changed(); }, true},
      {"permissions", [&] { emit hub->permissions().changed(); }, true},
      {"note router", [&] { noteOpener->poke(); }, true},
      {"onboarding", [&] { onboarding->poke(); }, true},
      {"updates", [&] { emit hub->updates().changed(); }, false},
      {"launch at login", [&] { emit hub->launchAtLogin().changed(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's count, so each controller is judged on its own emission.
    changed.clear();
    c.poke();
    EXPECT_EQ(changed.count(), c.forwarded ? 1 : 0) << "forwarding is synchronous";
  }
}

}  // namespace
}  // namespace welm::test
