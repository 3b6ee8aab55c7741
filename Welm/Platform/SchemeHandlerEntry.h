#pragma once
// The desktop entry that makes "kvz:" links start `welm` with the link, so a web sign-in can come
// back to the running copy. Installed for the user, hidden from menus.
#include <QByteArray>
#include <QString>

#include <optional>

namespace welm {

class SchemeHandlerEntry {
 public:
  static constexpr const char* kFileName = "co.quorvanelab.welm-signin.desktop";
  static constexpr const char* kMimeType = "x-scheme-handler/kvz";

  // The entry's text for the program at `executable`; none when the path cannot be written in
  // an Exec line (control characters, not absolute).
  static std::optional<QByteArray> contents(const QString& executable);

  // Writes the entry atomically into `applicationsDir` ($XDG_DATA_HOME/applications by default).
  // False, with a log line, when it cannot.
  static bool install(const QString& executable, const QString& applicationsDir = defaultDirectory());
  static QString defaultDirectory();

  // Makes the entry the user's default for "kvz:" links with xdg-mime (started with an argument
  // list). Waits for it up to a few seconds: call it off the UI thread. False when xdg-mime is
  // missing or fails.
  static bool makeDefault();

  // One Exec argument, quoted and escaped for the Exec key (the core's desktop-entry codec).
  static QString execArgument(const QString& argument);
  // The program as an Exec line's first argument; none when the path cannot be one (control
  // characters, not absolute).
  static std::optional<QString> execProgram(const QString& executable);
};

}  // namespace welm
