#pragma once
// Starting the app at login through an XDG autostart entry: on writes the user's entry
// ($XDG_CONFIG_HOME/autostart/co.quorvanelab.welm.desktop) that starts this program; off removes
// it, or, when the system has an entry of the same name, writes a Hidden one over it (removing
// ours would say off while the system's entry still starts the app). The files are the only
// record; whether it is on is always read back from them.
//
// Main thread. The files are tiny and local, read and written in place.
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "KVZCore/Shell/LoginItemStatus.h"

namespace welm {

class LaunchAtLogin final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFailureText = "지금은 설정할 수 없어요. 자동 시작 폴더에 쓸 수 있는지 확인한 뒤에 다시 해주세요.";

  struct Locations {
    QString userAutostartDir;          // $XDG_CONFIG_HOME/autostart
    QStringList systemAutostartDirs;   // <each $XDG_CONFIG_DIRS entry>/autostart, most important first
    QString executable;                // the program the entry starts

    // From the XDG variables (~/.config and /etc/xdg when unset or not absolute) and this
    // process's own program.
    static Locations fromEnvironment();
  };

  explicit LaunchAtLogin(Locations locations, QObject* parent = nullptr);
  explicit LaunchAtLogin(QObject* parent = nullptr) : LaunchAtLogin(Locations::fromEnvironment(), parent) {}

  bool isEnabled() const { return enabled_; }
  // A Korean explanation shown under the switch; none when there is nothing to say.
  const std::optional<QString>& problem() const { return problem_; }

  // Reads the entries again; the problem text follows the status (a failure text is cleared).
  void refresh();
  // The switch: writes or turns off the entry, then shows the real state.
  void setEnabled(bool on);

  kvz::LoginItemStatus status() const;

 signals:
  void changed();

 private:
  QString userEntryPath() const;
  std::optional<QString> systemEntryPath() const;
  // Empty error text on success.
  QString enable() const;
  QString disable() const;
  void settle(bool enabled, std::optional<QString> problem);

  Locations locations_;
  bool enabled_ = false;
  std::optional<QString> problem_;
};

}  // namespace welm
