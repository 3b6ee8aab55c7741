#pragma once
// Every neighbour of the settings window over real controllers: the stand-in backend, private
// folders and defaults, and fakes only for the updater, the desktop launcher, the calendar store
// and the onboarding window.
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Auth/WebAuthSession.h"
#include "Captions/RecordingCaptions.h"
#include "Detection/MeetingDetection.h"
#include "FakeAudioInputProbe.h"
#include "FakeCalendarAccess.h"
#include "FakeCalendarStore.h"
#include "FakeDetectionClock.h"
#include "FakePathMonitor.h"
#include "FakeRepeatingTimers.h"
#include "FakeSecretStore.h"
#include "FakeSleeper.h"
#include "Meet/MeetNamesController.h"
#include "Menu/LaunchAtLogin.h"
#include "Menu/PermissionsController.h"
#include "Menu/UpdateController.h"
#include "Onboarding/OnboardingPresenter.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/DetachedTaskDrain.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaultsStore.h"
#include "Settings/SettingsNeighbours.h"
#include "StandinServer.h"
#include "TemporaryDataHome.h"
#include "Upload/UploadQueue.h"

class QWidget;

namespace welm::test {

// The hub as the window sees it: a change signal.
class FakeHub : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

class ScriptedUpdateService final : public UpdateService {
 public:
  QCoro::Task<UpdateCheck> check() override {
    ++checks;
    co_return UpdateCheck{};
  }
  QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> finish() override { co_return std::nullopt; }
  int checks = 0;
};

class SilentUpdatePresenter final : public UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog, QString) override { co_return false; }
};

// Records what would be opened instead of starting programs.
class RecordingLauncher final : public DesktopLauncher {
 public:
  bool openSettings(SettingsPane pane) override {
    panes.push_back(pane);
    return programsInstalled;
  }
  bool hasSettingsProgram(SettingsPane) override { return programsInstalled; }
  bool openWebPage(const QUrl& url) override {
    pages.push_back(url);
    return true;
  }
  bool openFolder(const QString& folder) override {
    folders.push_back(folder);
    return QFileInfo(folder).isDir();
  }
  bool programsInstalled = true;
  std::vector<SettingsPane> panes;
  std::vector<QUrl> pages;
  std::vector<QString> folders;
};

// Counts the onboarding window's shows and keeps the last sign-in action.
class RecordingOnboarding final : public OnboardingPresenter {
  Q_OBJECT
 public:
  bool isComplete() const override { return false; }
  void show(PermissionsController&, AuthController&, std::optional<kvz::OnboardingStep> start,
            SignInAction signIn) override {
    starts.push_back(start);
    lastSignIn = std::move(signIn);
  }
  std::vector<std::optional<kvz::OnboardingStep>> starts;
  SignInAction lastSignIn;
};

class FixedMicrophone final : public MicrophoneProbe {
 public:
  std::optional<bool> inputAvailable() const override { return true; }
};

class AnsweringCenter final : public NotificationCenter {
 public:
  void registerCategories(QList<NotificationCategory>) override {}
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest) override { co_return std::nullopt; }
  QCoro::Task<Authorization> authorization() override { co_return answer; }
  Authorization answer = Authorization::authorized;
};

class SupportedCaptions final : public RecordingCaptions {
 public:
  bool supported() const override { return true; }
  void refreshLocales() override {}
  void recordingWillStart() override {}
  void recordingStarted() override {}
  void recordingStopped() override {}
  SampleCallback micSamples() override { return [](const float*, std::int64_t) {}; }
  SampleCallback systemSamples() override { return [](const float*, std::int64_t) {}; }
};

class SettingsRig : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SettingsNeighbours neighbours();
  // Signs the stand-in's test account in and loads the account view.
  void signIn();
  // Runs the event loop until `done` or the deadline; false on time-out.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  QString path(const QString& name) const { return dir.filePath(name); }
  UserDefaults defaults() const { return UserDefaults(dir.filePath("Welm.conf")); }

  TemporaryDataHome home;  // before everything that touches the data root
  QTemporaryDir dir;
  standin::StandinServer server;
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>("fake keychain");
  std::unique_ptr<APIClient> api;
  // The flows the controllers below cancel when they go end before the client they point at.
  DetachedTaskDrain drain;
  CallbackBroker broker;
  std::unique_ptr<WebAuthSession> webAuth;
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<LaunchAtLogin> launch;
  std::unique_ptr<MeetNamesController> meetNames;
  std::unique_ptr<UploadQueue> uploads;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  FixedMicrophone microphone;
  AnsweringCenter notifications;
  FakeCalendarAccess calendarAccess;
  RecordingLauncher launcher;
  std::unique_ptr<PermissionsController> permissions;
  std::shared_ptr<ScriptedUpdateService> updateService = std::make_shared<ScriptedUpdateService>();
  std::unique_ptr<UpdateController> updates;
  FakeDetectionClock clock{1'700'000'000};
  FakeRepeatingTimers timers;
  FakeCalendarStore calendarStore;
  FakeAudioInputProbe audioProbe;
  std::unique_ptr<MeetingDetection> detection;
  std::unique_ptr<UserDefaultsStore> detectorDefaults;
  UnavailableRecordingCaptions noCaptions;
  RecordingCaptions* captions = &noCaptions;
  RecordingOnboarding onboarding;
  SignInWindowController signInWindow;
  FakeHub hub;
  int recovered = 0;
  kvz::MenuModel menuModel;
  int startRecordings = 0;
  std::function<SettingsTab*()> captionsTab;
};

// The window's content at 2 pixels per point in the given appearance, written to
// build/<preset>/settings-proof/<name>-<light|dark>.png.
QImage picture(QWidget& widget, const QString& name, bool dark);
// The mean lightness of an image, 0 to 255.
double meanLightness(const QImage& image);

}  // namespace welm::test
