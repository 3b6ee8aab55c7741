/*
 * Builds the hub that each test drives, out of real controllers and scripted fakes, and takes it
 * down again. makeHub gets the parts from makeParts, lets adjustParts change them and moves them
 * into the controller. The raw pointers kept to the fakes are therefore good only while the hub
 * lives, while the engine script, the archive and the prompts are shared and outlast it. SetUp
 * comes first because the parts take their paths from the scratch folder, and signIn, startAndWait
 * and stopAndWait need a finished hub.
 */
#include "HubFixture.h"

#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "Menu/LaunchAtLogin.h"
#include "Menu/UpdateController.h"

namespace welm::test {

void HubFixture::SetUp() {
  ClientFixture::SetUp();
  // A fatal assertion in the base set-up returns only from that function, so it has to be checked
  // here.
  if (HasFatalFailure()) return;
  scratch = dataHome.path() / "scratch";
  std::filesystem::create_directories(scratch);
  engine->recordingFile = scratch / "recording.m4a";
  std::ofstream(engine->recordingFile) << "a finished recording";
  archive->folder = scratch;
  server.clearLog();
}

void HubFixture::TearDown() {
  // The hub's callbacks capture this fixture, so it goes before anything they use.
  hub.reset();
  server.releaseHeld();
  ClientFixture::TearDown();
}

RecorderParts HubFixture::makeParts() {
  RecorderParts parts;
  auto broker = std::make_shared<CallbackBroker>();
  auto webAuth = std::make_shared<WebAuthSession>(*broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; }));
  auto microphone = std::make_shared<FakeMicrophoneProbe>();
  auto calendar = std::make_shared<FakeCalendarAccess>();
  auto launcher = std::make_shared<DesktopLauncher>();
  // The controllers below take several of these by reference, so the list keeps them alive. The
  // clock has to stay last, since back() finds it.
  parts.support = {broker, webAuth, microphone, calendar, launcher, std::make_shared<VirtualClock>()};
  auto* clock = static_cast<VirtualClock*>(parts.support.back().get());

  parts.api = client;
  api = parts.api.get();
  if (makeCenter) {
    parts.notificationCenter = makeCenter();
  } else {
    auto granting = std::make_unique<GrantingCenter>();
    center = granting.get();
    parts.notificationCenter = std::move(granting);
  }
  // Moving the parts moves only the owning pointer, so references to the center stay valid inside
  // the hub.
  NotificationCenter& notificationCenter = *parts.notificationCenter;
  parts.auth = std::make_unique<AuthController>(*api, *webAuth);
  auto fakeMonitor = std::make_unique<FakePathMonitor>();
  monitor = fakeMonitor.get();
  queueSleeper = std::make_shared<FakeSleeper>(std::chrono::seconds(4));
  parts.uploads = std::make_unique<UploadQueue>(*api, std::move(fakeMonitor), queueSleeper);
  // The clock pointer shares ownership with the support entry but points at the typed clock.
  parts.notes = std::make_unique<NoteWatcher>(*api, notificationCenter, std::make_shared<FakeSleeper>(), std::shared_ptr<ElapsedClock>(parts.support.back(), clock), defaults());
  auto fakeDetection = std::make_unique<FakeDetection>();
  detection = fakeDetection.get();
  parts.detection = std::move(fakeDetection);
  parts.permissions = std::make_unique<PermissionsController>(*microphone, notificationCenter, *calendar, *launcher);
  auto fakeOnboarding = std::make_unique<FakeOnboarding>();
  onboarding = fakeOnboarding.get();
  // Copied once, so a test sets onboardingComplete before makeHub and later changes
  // onboarding->complete instead.
  onboarding->complete = onboardingComplete;
  parts.onboarding = std::move(fakeOnboarding);
  const std::filesystem::path meet = scratch / "meet";
  parts.meetNames = std::make_unique<MeetNamesController>(MeetNamesController::Dependencies{
      defaults(), MeetSpoolStore(meet / "spool"), MeetHostInstaller(meet / "config", meet / "bin" / "welm"),
      [] { return std::vector<std::string>{}; }, [] { return std::chrono::system_clock::now(); }});
  parts.signInWindow = std::make_unique<SignInWindowController>();
  auto opener = std::make_unique<FakeNoteOpener>();
  noteOpener = opener.get();
  parts.noteRouter = std::move(opener);
  auto fakeCaptions = std::make_unique<FakeCaptions>();
  captions = fakeCaptions.get();
  parts.captions = std::move(fakeCaptions);
  parts.updates = std::make_unique<UpdateController>(std::make_shared<IdleUpdates>(), std::make_shared<SilentPresenter>(),
                                                     std::make_shared<FakeSleeper>(),
                                                     [recording = parts.recording] { return !recording->isIdle(); });
  parts.launchAtLogin = std::make_unique<LaunchAtLogin>(
      LaunchAtLogin::Locations{QString::fromStdString((scratch / "autostart").string()), {}, QStringLiteral("/bin/true")});

  // Engines built one after another share one script, so the journal runs on across recordings.
  parts.makeEngine = [script = engine]() -> std::unique_ptr<RecordingEngine> {
    return std::make_unique<ScriptedEngine>(script);
  };
  // With "a" and "b" listed, the first two calls return those and the third generates an ID.
  parts.makeSessionID = [this] {
    if (!sessionIds.empty()) {
      std::string id = sessionIds.front();
      sessionIds.erase(sessionIds.begin());
      return id;
    }
    return CaptureEngine::makeSessionID();
  };
  parts.archive = archive;
  flashSleeper = std::make_shared<FakeSleeper>();
  parts.sleeper = flashSleeper;
  parts.quitPrompt = quitPrompt;
  parts.revealer = revealer;
  // As the application's quit sequence: once the recording settled, hand-overs are refused (here:
  // counted) and the hub shuts its work down.
  parts.terminate = [this] {
    if (!hub) return;
    hub->settleForQuit([this] {
      ++terminations;
      if (onTerminate) onTerminate();
      // Looked at again because onTerminate may have reset the hub.
      if (hub) hub->shutDown();
    });
  };
  return parts;
}

void HubFixture::makeHub() {
  RecorderParts parts = makeParts();
  if (adjustParts) adjustParts(parts);
  hub = std::make_unique<RecorderController>(std::move(parts));
}

void HubFixture::signIn() {
  const std::string token = server.model().issueToken();
  await(api->adoptToken(QString::fromStdString(token)));
  await(hub->auth().restore());
  ASSERT_TRUE(hub->auth().state().isSignedIn());
  ASSERT_TRUE(hub->auth().me().has_value());
}

void HubFixture::startAndWait() {
  hub->startRecording();
  ASSERT_TRUE(eventually([&] { return hub->isRecording(); }));
}

void HubFixture::stopAndWait() {
  hub->stopRecording();
  // Both flags count: a recording may have ended while its stop is still running.
  ASSERT_TRUE(eventually([&] { return !hub->isRecording() && !hub->isStopping(); }));
}

}  // namespace welm::test
