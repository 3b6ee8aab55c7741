#pragma once
// The single owner of the Meet participant names feature: its switch, the browser host manifests,
// the spool, whether Chrome's manifest is present and whether the extension recently failed to
// read the Meet page, and the "meetingMeta" text of a finished recording. Main thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Text/Date.h"
#include "Meet/MeetHostInstaller.h"
#include "Meet/MeetSpoolStore.h"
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
  };

  // The standard defaults, the default spool and configuration folders, the configured extension
  // ids and the system clock.
  static Dependencies standardDependencies();

  // Writes nothing: the switch is the stored one, else on when Chrome's manifest exists or a
  // manifest was once installed.
  explicit MeetNamesController(Dependencies dependencies, QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  bool hostInstalled() const { return hostInstalled_; }
  const std::optional<QString>& lastWarning() const { return lastWarning_; }
  // The program file and folders through which another user could replace this program: while
  // there are any, no manifest is written (MeetHostInstaller::replaceablePaths).
  const std::vector<std::filesystem::path>& replaceableProgramPaths() const { return replaceableProgramPaths_; }

  // A change is stored, then installs (on) or removes every manifest and spool file (off), then
  // refreshes. Setting the current value does nothing.
  void setEnabled(bool enabled);

  // Once per launch: installs when on (remembering that a manifest was written), prunes, refreshes.
  void startUp();

  void refresh();
  // The settings tab's repair: installs the manifests again whether or not the switch is on,
  // then refreshes.
  void reinstall();

  // The JSON text for the recording's window, when the feature is on and one call matches.
  std::optional<std::string> meetingMeta(const kvz::FinishedRecording& recording);

 signals:
  void changed();

 private:
  void setPublished(bool hostInstalled, std::optional<QString> warning, std::vector<std::filesystem::path> replaceable);

  Dependencies deps_;
  bool enabled_ = false;
  bool hostInstalled_ = false;
  std::optional<QString> lastWarning_;
  std::vector<std::filesystem::path> replaceableProgramPaths_;
};

}  // namespace welm
