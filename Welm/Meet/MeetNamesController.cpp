#include "Meet/MeetNamesController.h"

#include <QLoggingCategory>

#include "API/AppConfig.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"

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
  return {UserDefaults::standard(), MeetSpoolStore(), MeetHostInstaller(), configuredExtensionIds,
          [] { return std::chrono::system_clock::now(); }};
}

MeetNamesController::MeetNamesController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  if (deps_.defaults.contains(enabledKey)) {
    enabled_ = deps_.defaults.boolean(enabledKey).value_or(false);
  } else {
    enabled_ = deps_.installer.isInstalled() || deps_.defaults.boolean(hostSeenKey).value_or(false);
  }
}

void MeetNamesController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  deps_.defaults.setValue(enabledKey, enabled);
  if (enabled) {
    deps_.installer.install(deps_.extensionIds());
  } else {
    deps_.installer.removeAll();
    deps_.store.deleteAll();
  }
  emit changed();
  refresh();
}

void MeetNamesController::startUp() {
  if (enabled_ && !deps_.installer.install(deps_.extensionIds()).empty()) {
    deps_.defaults.setValue(hostSeenKey, true);
  }
  deps_.store.prune(deps_.clock());
  refresh();
}

void MeetNamesController::refresh() {
  const bool installed = deps_.installer.isInstalled();
  bool broken = false;
  for (const auto& call : deps_.store.readCalls()) broken = broken || call.selectorsBroken;
  setPublished(installed, broken ? std::optional<QString>(QString::fromUtf8(warningText)) : std::nullopt,
               deps_.installer.replaceablePaths());
}

void MeetNamesController::reinstall() {
  deps_.installer.install(deps_.extensionIds());
  refresh();
}

std::optional<std::string> MeetNamesController::meetingMeta(const kvz::FinishedRecording& recording) {
  const double start = std::chrono::duration<double>(recording.startedAt.time_since_epoch()).count();
  const auto match = deps_.store.match(start, start + recording.duration, enabled_, deps_.clock());
  if (!match) return std::nullopt;
  qCInfo(lcNames, "attaching Meet names from call %s", kvz::MeetSpoolSummary::escaped(match->call.callId).c_str());
  return match->json;
}

void MeetNamesController::setPublished(bool hostInstalled, std::optional<QString> warning,
                                       std::vector<std::filesystem::path> replaceable) {
  if (hostInstalled == hostInstalled_ && warning == lastWarning_ && replaceable == replaceableProgramPaths_) return;
  hostInstalled_ = hostInstalled;
  lastWarning_ = std::move(warning);
  replaceableProgramPaths_ = std::move(replaceable);
  emit changed();
}

}  // namespace welm
