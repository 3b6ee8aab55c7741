#pragma once
// The single owner of the Meet participant names feature: its switch, the browser host manifests,
// the spool, whether Chrome's manifest is present and whether the extension recently failed to
// read the Meet page, and the "meetingMeta" text of a finished recording. Main thread only; the
// spool is pruned, read and deleted on a worker thread of its own, one job after another, and
// what a read finds comes back to the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Text/Date.h"
#include "Meet/MeetHostInstaller.h"
#include "Meet/MeetSpoolStore.h"
#include "Platform/Courier.h"
#include "Platform/UserDefaults.h"

namespace welm {

class MeetNamesController : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* enabledKey = "meet.participantNames.enabled";
  static constexpr const char* hostSeenKey = "meet.participantNames.hostSeen";
  static constexpr const char* warningText =
      "최근 통화에서 Meet 화면을 읽지 못했어요. 이름 없이 회의록은 그대로 만들어져요.";

  struct Dependencies {
    UserDefaults defaults;
    MeetSpoolStore store;
    MeetHostInstaller installer;
    std::function<std::vector<std::string>()> extensionIds;
    std::function<kvz::Date()> clock;
    // Called on the worker before each spool read (tests hold the read there).
    std::function<void()> spoolReadStarting = {};
  };

  // The standard defaults, the default spool and configuration folders, the configured extension
  // ids and the system clock.
  static Dependencies standardDependencies();

  // Writes nothing: the switch is the stored one, else on when Chrome's manifest exists or a
  // manifest was once installed.
  explicit MeetNamesController(Dependencies dependencies, QObject* parent = nullptr);
  // Waits for the spool job that is running; queued ones are dropped.
  ~MeetNamesController() override;

  bool enabled() const { return enabled_; }
  bool hostInstalled() const { return hostInstalled_; }
  // No supported browser keeps its folder here, so there is nothing to connect.
  bool browserMissing() const { return browserMissing_; }
  const std::optional<QString>& lastWarning() const { return lastWarning_; }
  // The program file and folders through which another user could replace this program: while
  // there are any, no manifest is written (MeetHostInstaller::replaceablePaths).
  const std::vector<std::filesystem::path>& replaceableProgramPaths() const { return replaceableProgramPaths_; }

  // A change is stored, then installs (on) or removes every manifest and spool file (off), then
  // refreshes. Setting the current value does nothing.
  void setEnabled(bool enabled);

  // Once per launch: installs when on (remembering that a manifest was written), prunes, refreshes.
  void startUp();

  // The manifests' state at once; the warning when the spool has been read in the background.
  void refresh();
  // Whether a spool job has not come back yet.
  bool spoolBusy() const { return pendingJobs_ > 0; }
  // The settings tab's repair: installs the manifests again whether or not the switch is on,
  // then refreshes.
  void reinstall();

  // The JSON text for the recording's window, when the feature is on and one call matches, as
  // work to run on a worker thread: it prunes and reads the spool. Taken on the main thread.
  std::function<std::optional<std::string>()> meetingMetaReader(const kvz::FinishedRecording& recording) const;

 signals:
  void changed();
  // A background spool job came back and its result is published.
  void spoolChecked();

 private:
  void setPublished(bool hostInstalled, bool browserMissing, std::vector<std::filesystem::path> replaceable);
  void setWarning(std::optional<QString> warning);
  void publishManifests();
  // Runs `before` and then a read of the spool on the spool worker; whether a recent call's page
  // reading broke is published when the answer comes back.
  void checkSpool(std::function<void(const MeetSpoolStore&)> before);

  Dependencies deps_;
  bool enabled_ = false;
  bool hostInstalled_ = false;
  bool browserMissing_ = false;
  std::optional<QString> lastWarning_;
  std::vector<std::filesystem::path> replaceableProgramPaths_;
  int pendingJobs_ = 0;
  QThreadPool spoolWorker_;
  Courier* courier_;
};

}  // namespace welm
