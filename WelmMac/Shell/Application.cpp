/*
 * Starts the process as the single running copy and ties its long-lived objects together.
 * runApplication() picks the Qt platform, then takes the instance lock or forwards its arguments
 * and returns; only the copy holding the lock goes on to the appearance, the worker job and the
 * application objects. Later starts arrive as argumentsReceived, which feeds the sign-in broker or
 * presents the tray. SIGTERM and SIGINT reach the event loop through a socket pair and end
 * app.exec() by an ordinary quit.
 */
#include "Shell/Application.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>

#include "API/AppConfig.h"
#include "Auth/CallbackBroker.h"
#include "Captions/CaptionSettingsView.h"
#include "Capture/RecordingStore.h"
#include "Design/SettingsPortalAppearance.h"
#include "Design/WelmAppearance.h"
#include "Menu/MenuTray.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/SchemeHandlerEntry.h"
#include "Platform/SingleInstance.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsStore.h"
#include "Platform/WorkerRun.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsWindowController.h"
#include "Shell/ApplicationEntry.h"
#include "Shell/ApplicationParts.h"
#include "Shell/MenuContentView.h"
#include "Shell/RecorderController.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcApp, "co.quorvanelab.kvz.mac.App")

constexpr const char* kAppId = "co.quorvanelab.welm";

// A compositor may refuse a tray and place popups anywhere; X11 through XWayland allows both.
void preferX11UnderWayland() {
  // Must run before QApplication is constructed, which is when Qt loads its platform plugin. A
  // QT_QPA_PLATFORM set by the user wins.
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

// Becomes the running copy, or hands the arguments to it. None: this copy runs. A copy that is
// quitting (the updater's relaunch meets it) answers nobody for a moment, so the lock is retried.
std::optional<int> becomePrimaryOrForward(SingleInstance& instance, const QStringList& arguments) {
  QElapsedTimer waited;
  waited.start();
  while (!instance.becomePrimary()) {
    switch (SingleInstance::forward(SingleInstance::defaultDirectory(), arguments)) {
      case SingleInstance::ForwardResult::delivered:
        return 0;
      case SingleInstance::ForwardResult::failed:
        return 1;
      case SingleInstance::ForwardResult::noRunningCopy:
        // Leaves the switch, not the loop: this is the one result that waits 200 ms and tries the
        // lock again, for about 25 rounds before the 5000 ms limit ends it.
        break;
    }
    if (waited.elapsed() > 5000) {
      std::fputs("welm: another copy holds the lock but does not answer\n", stderr);
      return 1;
    }
    QThread::msleep(200);
  }
  return std::nullopt;
}

// SIGTERM and SIGINT quit like any request to end, through the event loop (no alert).
class TerminationSignals : public QObject {
 public:
  explicit TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    // Without the pair no handler is installed, and both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
    writeEnd_ = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      // The byte has to be read: while it stays in the socket, the notifier keeps firing.
      char byte = 0;
      [[maybe_unused]] const auto ignored = ::read(fds_[1], &byte, 1);
      onSignal_();
    });
    struct sigaction action {};
    // A signal handler may call only async-signal-safe functions; write() is one, Qt's are not.
    // The lambda must stay free of captures to convert to a function pointer, so it reaches the
    // socket through the static writeEnd_.
    action.sa_handler = [](int) {
      const char byte = 1;
      [[maybe_unused]] const auto ignored = ::write(writeEnd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  // The default actions come back before the descriptors close; a handler still installed could
  // write to a closed or reused number.
  ~TerminationSignals() override {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    writeEnd_ = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

 private:
  // One value for the whole process, so only one TerminationSignals may exist at a time.
  static inline int writeEnd_ = -1;
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onSignal_;
};

SettingsNeighbours settingsNeighbours(RecorderController& hub, kvz::DefaultsStore& defaults, DesktopLauncher& launcher) {
  // Turns null when the hub is destroyed: a late callback then answers 0, an empty menu model or
  // false, or starts nothing.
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
      [weak] { return weak ? weak->menuModel() : kvz::MacMenuModel{}; },
      [weak] {
        if (weak) weak->startRecording();
      },
      CaptionSettingsView::builder(hub.captions(), [weak] { return weak && weak->isRecording(); },
                                   QPointer<QObject>(&hub)),
      QString::fromStdString(RecordingStore::rootDirectory().string()),
  };
}

}  // namespace

struct Application::Objects {
  explicit Objects(ApplicationOptions options)
      : hub(std::make_unique<RecorderController>(makeApplicationParts(std::move(options)))),
        detectorDefaults(UserDefaults::standard()),
        settings(settingsNeighbours(*hub, detectorDefaults, launcher)),
        content(*hub, launcher, [this] { settings.show(); }),
        tray(content, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {}

  // Declared in the order of building; destroyed the other way round.
  std::unique_ptr<RecorderController> hub;
  // The settings are built from the hub, launcher and detectorDefaults, the content from the hub
  // and launcher, the tray from the content. Moving a member below its user would hand over an
  // object not yet built.
  DesktopLauncher launcher;
  UserDefaultsStore detectorDefaults;
  SettingsWindowController settings;
  MenuContentView content;
  MenuTray tray;
};

Application::Application(ApplicationOptions options) : objects_(std::make_unique<Objects>(std::move(options))) {}

// Defined here because destroying objects_ needs the complete Objects type.
Application::~Application() = default;

void Application::start() {
  objects_->tray.start();
  objects_->hub->bootstrapWhenLoopRuns();
}

RecorderController& Application::hub() const { return *objects_->hub; }
MenuTray& Application::tray() const { return objects_->tray; }
SettingsWindowController& Application::settings() const { return objects_->settings; }

int runApplication(int argc, char** argv) {
  preferX11UnderWayland();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
  QApplication::setWindowIcon(ApplicationEntry::icon());
  // Otherwise closing the settings window, when it is the last one open, would end the tray
  // application.
  QApplication::setQuitOnLastWindowClosed(false);

  const QStringList arguments = argumentsOf(argc, argv);
  SingleInstance instance;
  if (const auto status = becomePrimaryOrForward(instance, arguments)) return *status;

  WelmAppearance::instance().install();
  SettingsPortalAppearance portal(QDBusConnection::sessionBus(), WelmAppearance::instance());
  portal.start();

  // The "kvz:" handler entry is a file and a call of xdg-mime: off the event loop's thread.
  const QString executable = QCoreApplication::applicationFilePath();
  // The job holds its own copy of the path and touches no local of this function. The entry
  // becomes the default only when install() returned true.
  runOnWorker([executable] {
    if (SchemeHandlerEntry::install(executable)) SchemeHandlerEntry::makeDefault();
    // A copy the install step put in place has its menu entry; one run from its build folder
    // writes its own for the user.
    if (!ApplicationEntry::installedForEveryone()) ApplicationEntry::install(executable);
  });

  ApplicationOptions options;
  auto broker = std::make_shared<CallbackBroker>();
  // The parts and the handler below share this broker, so a callback forwarded by another copy
  // reaches the sign-in waiting here.
  options.callbacks = broker;
  Application application(options);
  MenuTray& tray = application.tray();

  QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, [&](const QStringList& forwarded) {
    bool callback = false;
    // One callback argument is enough to send the whole list to the broker; an empty list, as from
    // a plain second start, presents the tray.
    for (const QString& argument : forwarded) callback = callback || CallbackBroker::isCallbackArgument(argument);
    if (callback) {
      broker->deliverArguments(forwarded);
    } else {
      tray.present();
    }
  });
  // Declared after the application, so destroyed before it: during the teardown of the hub the
  // signals have their default action again.
  TerminationSignals terminations([] {
    qCInfo(lcApp, "asked to end");
    QCoreApplication::quit();
  });

  application.start();
  qCInfo(lcApp, "started");
  return app.exec();
}

}  // namespace welm
