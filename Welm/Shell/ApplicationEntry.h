#pragma once
// The desktop's knowledge of the application: its menu entry co.quorvanelab.welm.desktop and the
// application icon in the hicolor theme (PNG sizes and a scalable SVG, drawn from the mark). The
// install step writes them under the install prefix's share folder; a copy run from its build
// folder writes them for the user into $XDG_DATA_HOME, as it does the sign-in entry.
#include <QByteArray>
#include <QIcon>
#include <QString>

#include <optional>
#include <vector>

namespace welm {

class ApplicationEntry {
 public:
  // The application id: the entry's file name without ".desktop" and the icon's theme name.
  static constexpr const char* kAppId = "co.quorvanelab.welm";
  static constexpr const char* kFileName = "co.quorvanelab.welm.desktop";

  // The entry's text for the program at `executable`; none when the path cannot be written in an
  // Exec line (control characters, not absolute).
  static std::optional<QByteArray> contents(const QString& executable);

  // The pixel sizes of the PNG icons.
  static std::vector<int> iconSizes();
  // The icon drawn at every size, for windows and the tray's fallback.
  static QIcon icon();
  // The scalable icon as SVG text.
  static QByteArray iconSvg();
  // The installed PNG icon for notifications: the first in the data folders ($XDG_DATA_HOME, then
  // $XDG_DATA_DIRS), else where a copy run from its build folder writes it for the user. Sent as a
  // path, since notification servers as shipped (dunst among them) find no name in hicolor.
  static QString iconFile();

  // Writes the entry into <dataDir>/applications and the icons into <dataDir>/icons/hicolor,
  // atomically and only where they differ. False, with a log line, when something cannot be
  // written. Any thread: drawing happens on images, not widgets.
  static bool install(const QString& executable, const QString& dataDir = userDataDirectory());
  // $XDG_DATA_HOME (~/.local/share by default).
  static QString userDataDirectory();
  // Whether a data folder of the system ($XDG_DATA_DIRS) holds the entry already: an installed
  // copy needs no entry of the user's.
  static bool installedForEveryone();
};

}  // namespace welm
