#pragma once
// A hub over the stand-in backend with real controllers where they can run here (account, upload
// queue, note watcher, permissions, Meet names, sign-in window, updates, launch at login, the
// upload sink) and fakes for the rest: the engine, the stored sessions, detection, onboarding,
// captions, the note windows, the notification center, the quit question and the reveal.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "AwaitTask.h"
#include "Capture/RecordingStore.h"
#include "ClientFixture.h"
#include "FakeCalendarAccess.h"
#include "FakePathMonitor.h"
#include "FakeSleeper.h"
#include "Gate.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "RecordingNotificationCenter.h"
#include "Shell/RecorderController.h"
#include "TemporaryDataHome.h"
#include "VirtualClock.h"

namespace welm::test {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

inline void settle(int turns = 20) {
  for (int turn = 0; turn < turns; ++turn) QTest::qWait(5);
}

// One engine as the test scripts it; every call is logged on the fixture's shared journal.
struct EngineScript {
  std::mutex mutex;
  std::vector<std::string> journal;          // "start <id>", "stop", "cancelJoin", "destroyed"
  std::vector<std::string> refuseIds;        // ids whose start throws the store's refusal
  std::optional<kvz::CaptureError> startError;
  std::optional<kvz::CaptureError> stopError;
  std::optional<std::string> systemAudioError;
  std::shared_ptr<Gate> startGate;           // held starts wait here
  std::shared_ptr<Gate> stopGate;            // held stops wait here
  std::filesystem::path recordingFile;       // what a stop returns
  std::string lastStartedId;
  double elapsed = 0;
  RecordingEngine::Callbacks callbacks;
  int engines = 0;

  void log(std::string line) {
    const std::lock_guard lock(mutex);
    journal.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex);
    return journal;
  }
};

class ScriptedEngine final : public RecordingEngine {
 public:
  explicit ScriptedEngine(std::shared_ptr<EngineScript> script) : script_(std::move(script)) { ++script_->engines; }
  ~ScriptedEngine() override { script_->log("destroyed"); }

  void setCallbacks(Callbacks callbacks) override { script_->callbacks = std::move(callbacks); }
  void start(const std::string& sessionID) override {
    if (script_->startGate) script_->startGate->pass();
    script_->log("start " + sessionID);
    {
      const std::lock_guard lock(script_->mutex);
      for (const auto& refused : script_->refuseIds) {
        if (refused == sessionID) throw RecordingStore::RefusedError("session " + sessionID + " already exists");
      }
      if (script_->startError) throw *script_->startError;
      script_->lastStartedId = sessionID;
    }
  }
  kvz::FinishedRecording stop() override {
    script_->log("stop");
    if (script_->stopGate) script_->stopGate->pass();
    const std::lock_guard lock(script_->mutex);
    if (script_->stopError) throw *script_->stopError;
    kvz::FinishedRecording finished;
    finished.id = script_->lastStartedId;
    finished.fileURL = script_->recordingFile;
    finished.duration = 3;
    finished.startedAt = std::chrono::system_clock::now();
    return finished;
  }
  void cancelJoin() override { script_->log("cancelJoin"); }
  double elapsedSeconds() const override { return script_->elapsed; }
  std::optional<std::string> systemAudioError() const override {
    const std::lock_guard lock(script_->mutex);
    return script_->systemAudioError;
  }

 private:
  std::shared_ptr<EngineScript> script_;
};

// Stored sessions as the test lists them; a session whose id is in `failing` does not recover.
class FakeArchive final : public SessionArchive {
 public:
  std::vector<std::string> sessions;
  std::vector<std::string> failing;
  std::filesystem::path folder;  // recovered files are written here
  std::optional<std::filesystem::path> latest;
  std::vector<std::string> calls;
  std::mutex mutex;

  std::vector<std::string> unfinishedSessions() override {
    const std::lock_guard lock(mutex);
    calls.push_back("scan");
    return sessions;
  }
  kvz::FinishedRecording recover(const std::string& id, int bitRate, std::stop_token) override {
    const std::lock_guard lock(mutex);
    calls.push_back("recover " + id + " " + std::to_string(bitRate));
    for (const auto& bad : failing) {
      if (bad == id) throw kvz::CaptureError::segmentMissing("seg-000.m4a");
    }
    kvz::FinishedRecording finished;
    finished.id = id;
    finished.fileURL = folder / (id + ".m4a");
    std::ofstream(finished.fileURL) << "recovered " << id;
    finished.duration = 60;
    finished.recovered = true;
    finished.startedAt = std::chrono::system_clock::now();
    return finished;
  }
  std::optional<std::filesystem::path> latestFinalFile() override { return latest; }
};

class FakeDetection final : public DetectionService {
  Q_OBJECT
 public:
  std::vector<std::optional<kvz::DetectorPrompt>> published;
  int starts = 0;
  PromptHandler handler;
  kvz::MeetingDetector live{kvz::DetectorSettings{}};

  void setPostPromptNotification(PromptHandler h) override { handler = std::move(h); }
  void start() override { ++starts; }
  kvz::MeetingDetector& detector() override { return live; }
  void publish(std::optional<kvz::DetectorPrompt> prompt) override {
    published.push_back(prompt);
    if (prompt && handler) handler(*prompt);
  }
  kvz::DetectorSettings settings() const override { return live.settings; }
  void setSettings(const kvz::DetectorSettings& s) override { live.settings = s; }
  std::optional<kvz::MeetingEvent> currentEvent() const override { return std::nullopt; }
  QString calendarAccess() const override { return {}; }
  void requestCalendarAccess() override {}
  void poke() { emit changed(); }
};

class FakeOnboarding final : public OnboardingPresenter {
  Q_OBJECT
 public:
  bool complete = true;
  int shows = 0;
  std::vector<std::optional<kvz::OnboardingStep>> starts;  // the start step of each show
  SignInAction lastSignIn;
  bool isComplete() const override { return complete; }
  void show(PermissionsController&, AuthController&, std::optional<kvz::OnboardingStep> start,
            SignInAction signIn) override {
    ++shows;
    starts.push_back(start);
    lastSignIn = std::move(signIn);
  }
  void poke() { emit changed(); }
};

class FakeNoteOpener final : public NoteOpener {
  Q_OBJECT
 public:
  std::vector<kvz::NoteOpenRequest> opened;
  void open(const kvz::NoteOpenRequest& request) override { opened.push_back(request); }
  void poke() { emit changed(); }
};

class FakeCaptions final : public RecordingCaptions {
 public:
  std::vector<std::string> calls;
  bool isSupported = false;
  bool visible = false;
  bool supported() const override { return isSupported; }
  bool panelVisible() const override { return visible; }
  void showPanel(bool isRecording) override {
    calls.push_back(isRecording ? "show while recording" : "show");
    visible = true;
  }
  void hidePanel() override {
    calls.push_back("hide");
    visible = false;
  }
  void refreshLocales() override { calls.push_back("refreshLocales"); }
  void recordingWillStart() override { calls.push_back("willStart"); }
  void recordingStarted() override { calls.push_back("started"); }
  void recordingStopped() override { calls.push_back("stopped"); }
  SampleCallback micSamples() override { return [](const float*, std::int64_t) {}; }
  SampleCallback systemSamples() override { return [](const float*, std::int64_t) {}; }
};

class FakeQuitPrompt final : public QuitPrompt {
 public:
  Answer answer = Answer::keepRecording;
  int asked = 0;
  std::function<void()> whileOpen;  // runs inside the "modal" question

 protected:
  Answer question() override {
    ++asked;
    if (whileOpen) whileOpen();
    return answer;
  }
};

class FakeRevealer final : public FileRevealer {
 public:
  std::vector<QString> revealed;
  void reveal(const QString& path) override { revealed.push_back(path); }
};

class FakeMicrophoneProbe final : public MicrophoneProbe {
 public:
  std::optional<bool> inputAvailable() const override { return true; }
};

class GrantingCenter final : public NotificationCenter {
  Q_OBJECT
 public:
  Authorization answer = Authorization::authorized;
  std::vector<QList<NotificationCategory>> registrations;
  std::vector<NotificationRequest> posts;
  void registerCategories(QList<NotificationCategory> categories) override { registrations.push_back(categories); }
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest request) override {
    posts.push_back(request);
    co_return std::nullopt;
  }
  QCoro::Task<Authorization> authorization() override { co_return answer; }
  void withdraw(const QString& identifier) override { withdrawn.push_back(identifier); }
  void withdrawAll() override { ++withdrawnAll; }
  std::vector<QString> withdrawn;
  int withdrawnAll = 0;
  void respond(const QString& category, const QVariantMap& info) { emit responded(category, info); }
};

class IdleUpdates final : public UpdateService {
 public:
  QCoro::Task<UpdateCheck> check() override { co_return UpdateCheck{}; }
  QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> finish() override { co_return std::nullopt; }
};

class SilentPresenter final : public UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog, QString) override { co_return false; }
};

class HubFixture : public ClientFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The parts of a hub over the fixture's client; the fakes are reachable through the members.
  RecorderParts makeParts();
  void makeHub();
  // Signs the client in with a token of the stand-in's account and restores the account.
  void signIn();
  // Starts a recording and waits until it runs.
  void startAndWait();
  void stopAndWait();

  TemporaryDataHome dataHome;
  std::filesystem::path scratch;
  std::shared_ptr<EngineScript> engine = std::make_shared<EngineScript>();
  std::shared_ptr<FakeArchive> archive = std::make_shared<FakeArchive>();
  std::shared_ptr<FakeSleeper> flashSleeper;
  std::shared_ptr<FakeQuitPrompt> quitPrompt = std::make_shared<FakeQuitPrompt>();
  std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
  std::vector<std::string> sessionIds;  // handed out in order, then generated
  // Every quit the hub asked for; onTerminate runs before the hub is shut down.
  int terminations = 0;
  std::function<void()> onTerminate;
  // Changes the parts before the hub is built (real engine, real store).
  std::function<void(RecorderParts&)> adjustParts;
  // The notification center the hub uses instead of the granting fake (`center` stays null then).
  std::function<std::unique_ptr<NotificationCenter>()> makeCenter;
  bool onboardingComplete = true;

  // Owned by the hub once it is built.
  APIClient* api = nullptr;
  GrantingCenter* center = nullptr;
  FakeDetection* detection = nullptr;
  FakeOnboarding* onboarding = nullptr;
  FakeNoteOpener* noteOpener = nullptr;
  FakeCaptions* captions = nullptr;
  FakePathMonitor* monitor = nullptr;
  std::shared_ptr<FakeSleeper> queueSleeper;
  std::unique_ptr<RecorderController> hub;
};

// A hub made and signed in before each test.
class SignedInHubFixture : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    if (HasFatalFailure()) return;
    makeHub();
    signIn();
  }
};

}  // namespace welm::test
