#pragma once
// Opens things in the desktop for the user: a settings pane through the first installed program
// of a fixed list (GNOME's, KDE's, XFCE's, then the sound mixer; the running desktop's own first;
// started detached with an argument list, never a shell), a web page (https only) and a folder
// (only one that exists). Main thread; every call returns at once.
//
// Methods are virtual so the controllers that use it can be tested with a recording fake.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>
#include <vector>

namespace welm {

class DesktopLauncher {
 public:
  enum class SettingsPane { sound, notifications, calendar };

  virtual ~DesktopLauncher() = default;

  // True when a settings program was started; false, with a log line, when none is installed.
  virtual bool openSettings(SettingsPane pane);
  // Whether a program that shows `pane` is installed, so a button that opens it can be offered.
  // Looked up in PATH once per pane and launcher.
  virtual bool hasSettingsProgram(SettingsPane pane);
  // True when the URL handler took the page; anything but https is refused with a log line.
  virtual bool openWebPage(const QUrl& url);
  // True when the file manager was asked; a missing folder (or a file) opens nothing.
  virtual bool openFolder(const QString& folder);

  // The programs that can show `pane`, each as program and arguments, those of the desktops named
  // in `desktops` (XDG_CURRENT_DESKTOP's entries) first.
  // A program that refuses to run on other desktops (GNOME's) is left out when the desktop is not
  // its own.
  static std::vector<QStringList> candidates(SettingsPane pane, const QStringList& desktops);

 private:
  // The candidates for this desktop (XDG_CURRENT_DESKTOP) found in PATH, each program as a path.
  static std::vector<QStringList> installedCandidates(SettingsPane pane);

  std::array<std::optional<bool>, 3> installed_;  // by pane
};

}  // namespace welm
