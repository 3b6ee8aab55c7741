#pragma once
// Writes, removes and looks for the native-messaging host manifests of the Chromium-family
// browsers under the user's configuration folder, so that the companion extension can start this
// program. Flatpak and snap browsers keep their own folders and are not supported. Main thread;
// synchronous (six small files).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace welm {

class MeetHostInstaller {
 public:
  struct Browser {
    std::string_view displayName;
    std::string_view browserFolder;  // relative to the configuration folder
  };

  // In this order; each browser's host folder is its folder + "/NativeMessagingHosts".
  static constexpr std::array<Browser, 6> browsers{{
      {"Chrome", "google-chrome"},
      {"Chrome Beta", "google-chrome-beta"},
      {"Chrome Canary", "google-chrome-canary"},
      {"Chromium", "chromium"},
      {"Edge", "microsoft-edge"},
      {"Brave", "BraveSoftware/Brave-Browser"},
  }};

  // $XDG_CONFIG_HOME; ~/.config when unset, empty or relative.
  static std::filesystem::path defaultConfigHome();
  // This program, from /proc/self/exe with links resolved.
  static std::filesystem::path currentExecutable();

  MeetHostInstaller(std::filesystem::path configHome, std::filesystem::path executable);
  // The default configuration folder and this program.
  MeetHostInstaller();

  std::filesystem::path hostFolder(const Browser& browser) const;
  std::filesystem::path manifestPath(const Browser& browser) const;

  // Writes the manifest into every present browser's host folder whose manifest differs; the
  // display names of those written now. Nothing, logged, for an executable others could replace
  // or whose path is not UTF-8 (a manifest is JSON); invalid ids are left out, logged.
  std::vector<std::string> install(const std::vector<std::string>& extensionIds) const;

  // Deletes every browser's manifest (other files stay); the display names of those deleted.
  std::vector<std::string> removeAll() const;

  // Chrome's or Chromium's manifest exists.
  bool isInstalled() const;
  // One of the browsers above has its folder here: install() has somewhere to write.
  bool hasBrowserFolder() const;
  // "Chrome, Chromium, Edge, Brave": the browsers by name, each once (the channels of one
  // browser share its name's first word).
  static std::string supportedBrowserNames();

  // Owned by this user or root and writable by nobody else, in a folder chain nobody else can
  // change (a sticky folder aside).
  static bool isSafeExecutable(const std::filesystem::path& executable);

  // The program file and the folders above it through which another user could replace it (a
  // group or everybody may write, or another user owns it), the program first; empty when there
  // are none or the program cannot be looked at. What makes install() refuse, for the settings.
  static std::vector<std::filesystem::path> replaceablePaths(const std::filesystem::path& executable);
  std::vector<std::filesystem::path> replaceablePaths() const { return replaceablePaths(executable_); }

 private:
  std::filesystem::path configHome_;
  std::filesystem::path executable_;
};

}  // namespace welm
