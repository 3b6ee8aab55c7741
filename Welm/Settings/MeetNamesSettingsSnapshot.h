#pragma once
// What the Meet names settings tab shows, and what its switch and buttons run.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace welm {

struct MeetNamesSettingsSnapshot {
  bool enabled = false;
  bool hostInstalled = false;
  // No supported browser keeps its folder here: "다시 설정" has nothing to connect. The names of
  // the supported browsers, for the sentence that says so.
  bool browserMissing = false;
  QString supportedBrowsers;
  // The Meet-page warning of recent calls.
  std::optional<QString> warning;
  // The program file and folders through which another user could replace this program; while
  // there are any, no browser can be connected.
  std::vector<QString> replaceableProgramPaths;

  std::function<void(bool on)> onEnabled;
  std::function<void()> onReinstall;
  std::function<void()> onOpenInstallPage;
};

}  // namespace welm
