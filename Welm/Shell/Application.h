#pragma once
// The tray application: one running copy per user, the hub with its controllers, the tray and its
// popover, the settings window; a later start hands its arguments over and exits.
#include <functional>
#include <memory>

#include "Shell/ApplicationParts.h"

namespace welm {

class MenuTray;
class RecorderController;
class SettingsWindowController;

// What one run of the application is made of: the hub over the application's parts, the settings
// window, the popover's content and the tray. The process around it (the QApplication, the
// single-copy lock, the appearance, signals) belongs to runApplication. Main thread.
class Application {
 public:
  explicit Application(ApplicationOptions options);
  // The windows go before the hub; the hub drops a running recording, which the next launch
  // recovers.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Puts the tray (or its window) in place and runs the bootstrap once the event loop runs.
  void start();

  RecorderController& hub() const;
  MenuTray& tray() const;
  SettingsWindowController& settings() const;

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
};

// Runs the application until it quits; returns the process's exit status. Every way of ending
// goes through one QuitSequence. `started` runs once the application started (tests drive it).
int runApplication(int argc, char** argv, const std::function<void(Application&)>& started = {});

}  // namespace welm
