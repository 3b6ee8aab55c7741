#pragma once
// What the General settings tab shows, and what its switch and buttons run.
#include <QString>

#include <functional>
#include <optional>

namespace welm {

struct GeneralSettingsSnapshot {
  bool launchAtLogin = false;
  // In amber under the switch.
  std::optional<QString> launchProblem;
  // "중단된 녹음 N건 복구됨", only for one or more.
  std::optional<QString> recoveryText;
  QString versionText;
  bool canCheckForUpdates = false;

  std::function<void(bool on)> onLaunchAtLogin;
  std::function<void()> onOpenRecordings;
  std::function<void()> onShowOnboarding;
  std::function<void()> onCheckForUpdates;
};

}  // namespace welm
