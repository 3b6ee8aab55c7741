#pragma once
// XFCE's panel on a test's X display, as a user's desktop has it: a bar along the top with the
// plugins named (a taskbar is "tasklist", a tray "systray"), on a settings daemon of its own that
// reads the layout from a private configuration folder. The display and the session bus come in
// the environment; the bus must be the test's own (PrivateBus), since the settings daemon takes
// its name there. Both programs stop when the object goes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

class XfcePanel {
 public:
  // Whether xfce4-panel and its settings daemon are installed.
  static bool available();
  // Nothing when they are missing or do not start. `home` holds the private configuration.
  static std::unique_ptr<XfcePanel> start(ChildProcess::Environment environment, const std::filesystem::path& home,
                                          const std::vector<std::string>& plugins);
  XfcePanel(const XfcePanel&) = delete;
  XfcePanel& operator=(const XfcePanel&) = delete;
  ~XfcePanel();

  // The panel's height along the top of the screen.
  static constexpr int height = 32;

 private:
  XfcePanel() = default;

  std::optional<ChildProcess> settingsDaemon_;
  std::optional<ChildProcess> panel_;
};

}  // namespace welm::test
