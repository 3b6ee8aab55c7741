#pragma once
// A fake desktop settings portal on a private D-Bus bus, for appearance tests. Like the other bus
// fakes it runs in a child process; a test binary registers
//   WELM_CHILD_MODE(fake_settings_portal) { return welm::test::fakeSettingsPortalMain(args); }
// and starts it with FakeSettingsPortal::start("fake_settings_portal", ...).
//
// It answers Read for org.freedesktop.appearance color-scheme (a uint32) and
// org.gnome.desktop.interface enable-animations (a Boolean), optionally wrapped in a second
// variant as older portals do, and emits SettingChanged on command.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

// The child side: args are the bus address, the color-scheme, "true"/"false" for animations and
// "wrap" or "plain".
int fakeSettingsPortalMain(const std::vector<std::string>& args);

class FakeSettingsPortal {
 public:
  struct Setup {
    unsigned colorScheme = 0;
    bool animations = true;
    bool wrapTwice = false;
    bool servePortal = true;  // false: only the bus, no portal on it
  };

  // Nothing when dbus-daemon is missing or the bus or the fake does not come up.
  static std::unique_ptr<FakeSettingsPortal> start(const std::string& childMode, Setup setup);
  ~FakeSettingsPortal();
  FakeSettingsPortal(const FakeSettingsPortal&) = delete;
  FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

  const std::string& busAddress() const { return address_; }
  // Emits SettingChanged for color-scheme with `scheme`.
  void changeColorScheme(unsigned scheme);
  // The next line the fake prints, running the Qt event loop meanwhile; nothing on time-out.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  FakeSettingsPortal() = default;

  std::string folder_;
  std::string address_;
  std::optional<ChildProcess> bus_;
  std::optional<ChildProcess> fake_;
};

}  // namespace welm::test
