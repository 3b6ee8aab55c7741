/*
 * Builds the objects the hub runs on and returns them as one RecorderParts. Helpers that others
 * only point at go into parts.support; the API client comes early, as sign-in, uploads, notes,
 * caption cleanup and the note router are built over it. The objects live on the heap, so
 * references taken here stay good when the parts are moved into the hub. A recording engine is not
 * built here: makeEngine builds a new one per call.
 */
#include "Shell/ApplicationParts.h"

#include <unistd.h>

#include <QCoreApplication>

#include "API/AppConfig.h"
#include "Auth/WebAuthSession.h"
#include "Captions/CaptionPanelController.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"
#include "Captions/PocketSphinxBackend.h"
#include "Capture/CaptureEngine.h"
#include "Capture/LoginManagerSleepWatcher.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "Detection/MeetingDetection.h"
#include "Detection/PulseAudioInputProbe.h"
#include "Detection/QtRepeatingTimers.h"
#include "Detection/SystemDetectionClock.h"
#include "Detection/EdsCalendarAvailability.h"
#include "Detection/EdsCalendarReader.h"
#include "Detection/EdsCalendarStore.h"
#include "Detection/UnavailableCalendarStore.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "Menu/MessageBoxUpdatePresenter.h"
#include "Detection/StoredCalendarAccess.h"
#include "Onboarding/OnboardingController.h"
#include "Onboarding/OnboardingView.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/PulseMicrophoneProbe.h"
#include "Platform/TimerSleeper.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsStore.h"
#include "Shell/ApplicationEntry.h"
#include "Shell/CaptureRecordingEngine.h"
#include "Shell/RecorderController.h"
#include "Shell/RouterNoteOpener.h"
#include "Update/UpdaterService.h"

namespace welm {

RecorderParts makeApplicationParts(ApplicationOptions options) {
  RecorderParts parts;
  // Takes a shared pointer, stores it in parts.support with its type erased and returns the plain
  // pointer. The shared_ptr<void> still runs the right destructor. The plain pointer is good only
  // while something, here parts.support, holds the object.
  auto keep = [&parts](auto object) {
    // Read before the move below, which leaves object null.
    auto* raw = object.get();
    parts.support.push_back(std::shared_ptr<void>(std::move(object)));
    return raw;
  };

  const QUrl base = options.apiBaseURL.isEmpty() ? AppConfig::apiBaseURL() : options.apiBaseURL;
  parts.api = options.clientStorage ? std::make_unique<APIClient>(base, *options.clientStorage)
                                    : std::make_unique<APIClient>(base);
  auto broker = options.callbacks ? options.callbacks : std::make_shared<CallbackBroker>();
  // The session below gets a reference to the broker, so the parts hold a share of it even when
  // the caller passed it in and later drops its own.
  keep(broker);
  auto* webAuth = keep(std::make_shared<WebAuthSession>(*broker));
  auto* launcher = keep(std::make_shared<DesktopLauncher>());
  PulseMicrophoneProbe::Options microphoneOptions;
  microphoneOptions.server = options.soundServer;
  auto* microphone = keep(std::make_shared<PulseMicrophoneProbe>(microphoneOptions));
  // Stays a shared pointer here, as the calendar access takes one and the answered signal is
  // connected from it further down.
  auto calendarStore = std::make_shared<EdsCalendarAvailability>(options.sessionBus);
  parts.support.push_back(calendarStore);
  auto* calendarAccess = keep(std::make_shared<StoredCalendarAccess>(UserDefaults::standard(), calendarStore));
  auto* sleepWatcher = keep(std::make_shared<LoginManagerSleepWatcher>(options.systemBus));
  auto* detectionClock = keep(std::make_shared<SystemDetectionClock>());
  auto* timers = keep(std::make_shared<QtRepeatingTimers>());
  // The store's library aborts without its settings schemas, so it is not even loaded then.
  CalendarStore* calendarEvents = EdsCalendarReader::schemasInstalled()
                                      ? static_cast<CalendarStore*>(keep(std::make_shared<EdsCalendarStore>()))
                                      : keep(std::make_shared<UnavailableCalendarStore>());
  PulseAudioInputProbe::Options inputOptions;
  inputOptions.server = options.soundServer;
  auto* inputProbe = keep(std::make_shared<PulseAudioInputProbe>(inputOptions));

  FreedesktopNotificationCenter::Options notificationOptions;
  // Looked up once, at this point. For a copy run from its build folder, the worker that writes
  // the icons may still be busy; iconFile() then gives the path the icon will have.
  notificationOptions.appIcon = ApplicationEntry::iconFile();
  parts.notificationCenter = std::make_unique<FreedesktopNotificationCenter>(options.sessionBus, notificationOptions);
  parts.auth = std::make_unique<AuthController>(*parts.api, *webAuth);
  parts.uploads = std::make_unique<UploadQueue>(*parts.api);
  parts.notes = std::make_unique<NoteWatcher>(*parts.api, *parts.notificationCenter);
  const UserDefaultsStore settingsStore(UserDefaults::standard());
  auto detection = std::make_unique<MeetingDetection>(
      kvz::DetectorSettings::load(&settingsStore),
      MeetingDetection::Dependencies{*detectionClock, *timers, *calendarEvents, *calendarAccess, *inputProbe,
                                     ProcessTable(), ::getpid()});
  // Taken before the move below empties detection, and with the concrete type, so that the
  // calendar's answer can refresh it.
  const QPointer<MeetingDetection> meetingDetection(detection.get());
  parts.detection = std::move(detection);
  parts.permissions =
      std::make_unique<PermissionsController>(*microphone, *parts.notificationCenter, *calendarAccess, *launcher);
  // Until the bus answers, the calendar counts as unavailable: read again once it has.
  QObject::connect(calendarStore.get(), &EdsCalendarAvailability::answered, parts.permissions.get(),
                   [meetingDetection, permissions = parts.permissions.get()](bool) {
                     // Detection is guarded because it has its own owner and may be destroyed
                     // first. The permissions need no guard: they are the connection's context
                     // object, and Qt drops the connection when that is destroyed.
                     if (meetingDetection) meetingDetection->refresh();
                     permissions->refresh();
                   });
  parts.onboarding = std::make_unique<OnboardingController>();
  parts.meetNames = std::make_unique<MeetNamesController>(MeetNamesController::standardDependencies());
  parts.signInWindow = std::make_unique<SignInWindowController>();
  parts.noteRouter = std::make_unique<RouterNoteOpener>(*parts.api);
  auto cleanup = std::make_shared<LiveCleanupController>(parts.api.get());
  auto captions = std::make_unique<LiveCaptionController>(cleanup, PocketSphinxBackend::shared());
  // The factory holds the cleanup weakly and so does not prolong its life. A panel made after the
  // cleanup ended gets a null pointer.
  captions->setPanelFactory([cleanup = QPointer<LiveCleanupController>(cleanup.get())] {
    return std::make_unique<CaptionPanelController>(cleanup.data(), UserDefaults::standard());
  });
  // Points at the object that parts.captions owns from the next line on: read before the move, and
  // valid only as long as that owner keeps it.
  parts.liveCaptions = captions.get();
  parts.captions = std::move(captions);
  // The recording check copies the pointer in parts.recording now. That must be set already, and
  // putting another object there later would leave the check reading the old one.
  parts.updates = std::make_unique<UpdateController>(std::make_shared<UpdaterService>(),
                                                     std::make_shared<MessageBoxUpdatePresenter>(),
                                                     std::make_shared<TimerSleeper>(),
                                                     [recording = parts.recording] { return !recording->isIdle(); });
  parts.launchAtLogin = std::make_unique<LaunchAtLogin>();

  // Weak, so that an engine can still be made once the watcher is gone: its sources then get null
  // sleep signals.
  QPointer<LoginManagerSleepWatcher> watcher(sleepWatcher);
  // The server name is captured by value, since options ends with this function while the factory
  // is called later.
  parts.makeEngine = [watcher, server = options.soundServer]() -> std::unique_ptr<RecordingEngine> {
    return std::make_unique<CaptureRecordingEngine>(
        RecorderController::captureOptions(),
        soundServerSources(watcher ? QPointer<SleepSignals>(watcher->sleepSignals()) : QPointer<SleepSignals>(), server),
        watcher);
  };
  parts.makeSessionID = [] { return CaptureEngine::makeSessionID(); };
  parts.archive = std::make_shared<RecordingStoreArchive>();
  parts.sleeper = std::make_shared<TimerSleeper>();
  parts.quitPrompt = std::make_shared<MessageBoxQuitPrompt>();
  parts.revealer = std::make_shared<DesktopFileRevealer>(*launcher, options.sessionBus);
  // On the main thread quit() sends its event at once: the quit sequence runs before anything else.
  parts.terminate = [] { QCoreApplication::quit(); };
  return parts;
}

}  // namespace welm
