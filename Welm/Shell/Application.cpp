#include "Shell/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>

#include <string>
#include <utility>

#include "API/AppConfig.h"
#include "Auth/CallbackBroker.h"
#include "Captions/PocketSphinxBackend.h"
#include "Settings/CaptionSettingsView.h"
#include "Capture/RecordingStore.h"
#include "Design/SettingsPortalAppearance.h"
#include "Design/WelmAppearance.h"
#include "Menu/MenuTray.h"
#include "Menu/UpdateController.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/DetachedTask.h"
#include "Platform/DetachedTaskDrain.h"
#include "Platform/ExitDeadline.h"
#include "Platform/SchemeHandlerEntry.h"
#include "Platform/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsStore.h"
#include "Platform/WorkerRun.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsWindowController.h"
#include "Shell/ApplicationEntry.h"
#include "Shell/ApplicationParts.h"
#include "Shell/MenuContentView.h"
#include "Shell/QuitSequence.h"
#include "Shell/RecorderController.h"
#include "Update/Relaunch.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcApp, "co.quorvanelab.kvz.App")

constexpr const char* kAppId = "co.quorvanelab.welm";

// A compositor may refuse a tray and place popups anywhere; X11 through XWayland allows both.
void preferX11UnderWayland() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// How long a start waits for a copy that holds the lock and takes no hand-over: one that is
// quitting ends within its bound after its recording is safe; one that starts listens at once.
constexpr qint64 kQuittingCopyWaitMs = 30000;

// Becomes the running copy, or hands the arguments to it. None: this copy runs. A copy that is
// quitting takes no hand-over, so the lock is retried until it ended. A copy the updater started
// waits first for the updated one to quit, up to `lockWait`.
std::optional<int> becomePrimaryOrForward(SingleInstance& instance, const QStringList& arguments,
                                          std::chrono::milliseconds lockWait) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < lockWait.count() && !instance.becomePrimary()) QThread::msleep(100);
  waited.restart();
  bool told = false;
  while (!instance.becomePrimary()) {
    switch (SingleInstance::forward(SingleInstance::defaultDirectory(), arguments)) {
      case SingleInstance::ForwardResult::delivered:
        return 0;
      case SingleInstance::ForwardResult::failed:
        return 1;
      case SingleInstance::ForwardResult::noRunningCopy:
        break;
      case SingleInstance::ForwardResult::notListening:
        if (!std::exchange(told, true)) qCInfo(lcApp, "the running copy is ending; waiting for it");
        break;
    }
    if (waited.elapsed() > kQuittingCopyWaitMs) {
      std::fputs("welm: another copy holds the lock but does not answer\n", stderr);
      return 1;
    }
    QThread::msleep(200);
  }
  return std::nullopt;
}

// What the exit deadline logs: the coroutines still listed and the workers still busy. Any thread.
std::string stillRunning(QThreadPool* pool) {
  std::string text;
  for (const std::string& name : runningDetachedTaskNames()) text += (text.empty() ? "" : ", ") + name;
  const int workers = pool ? pool->activeThreadCount() : 0;
  if (workers > 0) {
    text += (text.empty() ? "" : ", ") + std::to_string(workers) + (workers == 1 ? " busy worker" : " busy workers");
  }
  return text;
}

SettingsNeighbours settingsNeighbours(RecorderController& hub, kvz::DefaultsStore& defaults, DesktopLauncher& launcher) {
  QPointer<RecorderController> weak(&hub);
  return SettingsNeighbours{
      hub.launchAtLogin(),
      hub.auth(),
      hub.meetNames(),
      hub.uploads(),
      hub.permissions(),
      hub.updates(),
      hub.detection(),
      defaults,
      hub.captions(),
      hub.onboarding(),
      hub.signInWindow(),
      launcher,
      QPointer<QObject>(&hub),
      [weak] { return weak ? weak->recoveredCount() : 0; },
      [weak] { return weak ? weak->menuModel() : kvz::MenuModel{}; },
      [weak] {
        if (weak) weak->startRecording();
      },
      CaptionSettingsView::builder(hub.captions(), [weak] { return weak && weak->isRecording(); },
                                   QPointer<QObject>(&hub)),
      QString::fromStdString(RecordingStore::rootDirectory().string()),
      [weak](const std::string& fileName) {
        if (weak) weak->discardUpload(fileName);
      },
  };
}

}  // namespace

struct Application::Objects {
  explicit Objects(ApplicationOptions options) : Objects(makeApplicationParts(std::move(options))) {}
  explicit Objects(RecorderParts parts)
      : api(parts.api),
        hub(std::make_unique<RecorderController>(std::move(parts))),
        detectorDefaults(UserDefaults::standard()),
        settings(settingsNeighbours(*hub, detectorDefaults, launcher)),
        content(*hub, launcher, [this] { settings.show(); }),
        tray(content, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {}

  // Declared in the order of building; destroyed the other way round: everything else, then the
  // flows the hub's controllers cancelled are let end, then the client they point at.
  std::shared_ptr<APIClient> api;
  DetachedTaskDrain drain;
  std::unique_ptr<RecorderController> hub;
  DesktopLauncher launcher;
  UserDefaultsStore detectorDefaults;
  SettingsWindowController settings;
  MenuContentView content;
  MenuTray tray;
};

Application::Application(ApplicationOptions options) : objects_(std::make_unique<Objects>(std::move(options))) {}

Application::~Application() = default;

void Application::start() {
  objects_->tray.start();
  objects_->hub->bootstrapWhenLoopRuns();
}

RecorderController& Application::hub() const { return *objects_->hub; }
MenuTray& Application::tray() const { return objects_->tray; }
SettingsWindowController& Application::settings() const { return objects_->settings; }

int runApplication(int argc, char** argv, const std::function<void(Application&)>& started) {
  preferX11UnderWayland();
  const int readyPipe = relaunch::takeReadyPipe();
  // Outlives the QApplication: a teardown that hangs anywhere still ends within its bound.
  ExitDeadline deadline;
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
  QApplication::setWindowIcon(ApplicationEntry::icon());
  QApplication::setQuitOnLastWindowClosed(false);

  const QStringList arguments = argumentsOf(argc, argv);
  SingleInstance instance;
  // The display opened: the updater that started this copy may let the old one quit.
  relaunch::reportReady(readyPipe);
  const auto lockWait = readyPipe >= 0 ? std::chrono::milliseconds(relaunch::kLockWait) : std::chrono::milliseconds(0);
  if (const auto status = becomePrimaryOrForward(instance, arguments, lockWait)) return *status;

  WelmAppearance::instance().install();
  SettingsPortalAppearance portal(QDBusConnection::sessionBus(), WelmAppearance::instance());
  portal.start();

  // The "kvz:" handler entry is a file and a call of xdg-mime: off the event loop's thread.
  const QString executable = QCoreApplication::applicationFilePath();
  runOnWorker([executable] {
    if (SchemeHandlerEntry::install(executable)) SchemeHandlerEntry::makeDefault();
    // A copy the install step put in place has its menu entry; one run from its build folder
    // writes its own for the user.
    if (!ApplicationEntry::installedForEveryone()) ApplicationEntry::install(executable);
  });

  ApplicationOptions options;
  auto broker = std::make_shared<CallbackBroker>();
  options.callbacks = broker;
  Application application(options);
  MenuTray& tray = application.tray();
  RecorderController& hub = application.hub();

  QThreadPool* workers = QThreadPool::globalInstance();
  QuitSequence quitSequence(QuitSequence::Steps{
      [&hub](std::function<void()> settled) { hub.settleForQuit(std::move(settled)); },
      [&instance] { instance.stopListening(); },
      [&hub] { hub.shutDown(); },
      [&tray] {
        if (QSystemTrayIcon* icon = tray.trayIcon()) icon->hide();
      },
      [&deadline, workers] {
        deadline.arm(QuitSequence::kExitBound, QuitSequence::kRescuedStatus,
                     [workers] { return stillRunning(workers); });
      },
      [](int status) { QCoreApplication::exit(status); },
  });
  // The hub's shutdown cancels it too; named here so the log says what the quit ended.
  quitSequence.addCancel("update download", [&hub] { hub.updates().cancel(); });
  // A caption start may still wait for a speech model: nothing will use it now.
  quitSequence.addCancel("speech model load", [] { PocketSphinxBackend::shared()->abandonLoads(); });
  quitSequence.catchQuitEvents();

  QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, [&](const QStringList& forwarded) {
    bool callback = false;
    for (const QString& argument : forwarded) callback = callback || CallbackBroker::isCallbackArgument(argument);
    if (callback) {
      broker->deliverArguments(forwarded);
    } else {
      tray.present();
    }
  });
  TerminationSignals terminations([&quitSequence] {
    qCInfo(lcApp, "asked to end");
    quitSequence.request("termination signal");
  });

  application.start();
  qCInfo(lcApp, "started");
  if (started) started(application);
  const int status = app.exec();
  // Only the quit sequence ends the loop: a second SIGTERM (a logout's) must not cut the teardown
  // short, which the exit deadline bounds.
  terminations.ignoreFromNow();
  return status;
}

}  // namespace welm
