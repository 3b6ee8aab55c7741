/*
 * Keeps the stored switch, the manifests on disk and the spool in line with each other. Each
 * action changes the disk, publishes the manifests' state at once, then queues a spool job whose
 * answer returns through the courier as a warning and spoolChecked(). Members are touched on the
 * main thread only; jobs work on copies. The reader for a finished recording stands apart from
 * that queue and carries all it needs with it.
 */
#include "Meet/MeetNamesController.h"

#include <QLoggingCategory>

#include "API/AppConfig.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcNames, "co.quorvanelab.kvz.MeetNames")

std::vector<std::string> configuredExtensionIds() {
  std::vector<std::string> ids;
  for (const QString& id : AppConfig::allowedExtensionIDs()) ids.push_back(id.toStdString());
  return ids;
}

}  // namespace

MeetNamesController::Dependencies MeetNamesController::standardDependencies() {
  // The ids are passed as a function, not a list, so each install asks for them anew.
  return {UserDefaults::standard(), MeetSpoolStore(), MeetHostInstaller(), configuredExtensionIds,
          [] { return std::chrono::system_clock::now(); }};
}

MeetNamesController::MeetNamesController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), courier_(new Courier(this)) {
  // One thread: a prune, a read and a delete never run side by side.
  spoolWorker_.setMaxThreadCount(1);
  // A stored value wins even when it is false, so a user who switched the feature off stays off
  // although a manifest is still there.
  if (deps_.defaults.contains(enabledKey)) {
    enabled_ = deps_.defaults.boolean(enabledKey).value_or(false);
  } else {
    enabled_ = deps_.installer.isInstalled() || deps_.defaults.boolean(hostSeenKey).value_or(false);
  }
}

// A running job still posts through courier_, a child that ~QObject deletes after this body, so
// the wait has to come first.
MeetNamesController::~MeetNamesController() { spoolWorker_.waitForDone(); }

void MeetNamesController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  deps_.defaults.setValue(enabledKey, enabled);
  if (enabled) {
    deps_.installer.install(deps_.extensionIds());
  } else {
    deps_.installer.removeAll();
  }
  // Sent before the manifests' state is published, so listeners may see the new switch beside the
  // old hostInstalled(); a second changed() follows if that state differs.
  emit changed();
  if (enabled) {
    refresh();
  } else {
    publishManifests();
    // Deleting and reading are one job behind any earlier ones, so the warning is worked out from
    // what the deletion left.
    checkSpool([](const MeetSpoolStore& store) { store.deleteAll(); });
  }
}

void MeetNamesController::startUp() {
  // install() names only manifests written now, so a launch that finds them up to date leaves the
  // key as it was.
  if (enabled_ && !deps_.installer.install(deps_.extensionIds()).empty()) {
    deps_.defaults.setValue(hostSeenKey, true);
  }
  publishManifests();
  // The time is taken here, on the main thread, not when the job gets its turn.
  checkSpool([now = deps_.clock()](const MeetSpoolStore& store) { store.prune(now); });
}

void MeetNamesController::refresh() {
  publishManifests();
  checkSpool({});
}

void MeetNamesController::publishManifests() {
  setPublished(deps_.installer.isInstalled(), !deps_.installer.hasBrowserFolder(), deps_.installer.replaceablePaths());
}

void MeetNamesController::checkSpool(std::function<void(const MeetSpoolStore&)> before) {
  // Raised before queueing and lowered in the posted answer, both on the main thread, so the plain
  // int needs no lock and spoolBusy() covers waiting jobs too.
  ++pendingJobs_;
  runOnWorker(spoolWorker_, [this, store = deps_.store, before = std::move(before),
                             started = deps_.spoolReadStarting, courier = courier_]() {
    bool broken = false;
    try {
      if (before) before(store);
      if (started) started();
      for (const auto& call : store.readCalls()) broken = broken || call.selectorsBroken;
    } catch (const std::exception& error) {
      // Out of memory or a filesystem error: the answer still comes back, so the job is not lost.
      qCWarning(lcNames, "reading the Meet spool failed: %s", error.what());
    }
    // The controller waits for this job before it goes, and the courier (its child) drops the
    // answer when it is gone by the time the answer arrives.
    courier->post([this, broken] {
      // Lowered before the signals, so a slot on spoolChecked() sees spoolBusy() false once the
      // last job is back.
      --pendingJobs_;
      setWarning(broken ? std::optional<QString>(QString::fromUtf8(warningText)) : std::nullopt);
      emit spoolChecked();
    });
  });
}

void MeetNamesController::reinstall() {
  const auto written = deps_.installer.install(deps_.extensionIds());
  // An empty result can also mean that the manifests were already current, hence the second test
  // before logging.
  if (written.empty() && !deps_.installer.hasBrowserFolder()) {
    qCInfo(lcNames, "nothing to set up again: no supported browser folder (%s)",
           MeetHostInstaller::supportedBrowserNames().c_str());
  }
  refresh();
}

std::function<std::optional<std::string>()> MeetNamesController::meetingMetaReader(
    const kvz::FinishedRecording& recording) const {
  const double start = std::chrono::duration<double>(recording.startedAt.time_since_epoch()).count();
  // Everything is captured by value, so the work never touches the controller and may outlive it.
  // Switch and time are those of this call; a later setEnabled() does not alter it. A start of
  // 1000 s and a duration of 90 give the window 1000 to 1090.
  return [store = deps_.store, start, end = start + recording.duration, enabled = enabled_,
          now = deps_.clock()]() -> std::optional<std::string> {
    const auto match = store.match(start, end, enabled, now);
    if (!match) return std::nullopt;
    qCInfo(lcNames, "attaching Meet names from call %s", kvz::MeetSpoolSummary::escaped(match->call.callId).c_str());
    return match->json;
  };
}

void MeetNamesController::setPublished(bool hostInstalled, bool browserMissing,
                                       std::vector<std::filesystem::path> replaceable) {
  // The three values are compared and replaced together, so one look at the disk causes at most
  // one changed().
  if (hostInstalled == hostInstalled_ && browserMissing == browserMissing_ && replaceable == replaceableProgramPaths_) {
    return;
  }
  hostInstalled_ = hostInstalled;
  browserMissing_ = browserMissing;
  replaceableProgramPaths_ = std::move(replaceable);
  emit changed();
}

void MeetNamesController::setWarning(std::optional<QString> warning) {
  if (warning == lastWarning_) return;
  lastWarning_ = std::move(warning);
  emit changed();
}

}  // namespace welm
