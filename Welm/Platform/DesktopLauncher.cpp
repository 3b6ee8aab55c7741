/*
 * Opens settings panes, web pages and folders through programs of the desktop. For a settings
 * pane, table() gives the fixed list, candidates() filters and orders it for the desktop, and
 * installedCandidates() keeps what PATH holds. openSettings() then starts the first that will
 * start, while hasSettingsProgram() only asks whether the list is empty and remembers the answer.
 * Web pages and folders are checked first and then go to QDesktopServices.
 */
#include "Platform/DesktopLauncher.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/ChildProgram.h"

Q_LOGGING_CATEGORY(lcLauncher, "co.quorvanelab.kvz.Launcher")

namespace welm {

namespace {

struct Candidate {
  QStringList command;   // program, then its arguments
  QStringList desktops;  // desktops whose own settings program this is; empty for any desktop
  bool ownDesktopOnly = false;  // the program refuses to run on another desktop
};

// The order within a pane is the order of preference among programs that do not belong to the
// running desktop.
std::vector<Candidate> table(DesktopLauncher::SettingsPane pane) {
  const QStringList gnome{QStringLiteral("GNOME"), QStringLiteral("Unity")};
  const QStringList kde{QStringLiteral("KDE")};
  const QStringList xfce{QStringLiteral("XFCE")};
  switch (pane) {
    case DesktopLauncher::SettingsPane::sound:
      return {{{QStringLiteral("gnome-control-center"), QStringLiteral("sound")}, gnome, true},
              {{QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")}, kde},
              {{QStringLiteral("xfce4-mixer")}, xfce},
              {{QStringLiteral("pavucontrol")}, {}}};
    case DesktopLauncher::SettingsPane::notifications:
      return {{{QStringLiteral("gnome-control-center"), QStringLiteral("notifications")}, gnome, true},
              {{QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")}, kde},
              {{QStringLiteral("xfce4-notifyd-config")}, xfce}};
    case DesktopLauncher::SettingsPane::calendar:
      // The calendar store is fed by the desktop's online accounts; else a calendar program.
      return {{{QStringLiteral("gnome-control-center"), QStringLiteral("online-accounts")}, gnome, true},
              {{QStringLiteral("gnome-calendar")}, {}},
              {{QStringLiteral("evolution"), QStringLiteral("-c"), QStringLiteral("calendar")}, {}}};
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new pane is not handled.
  return {};
}

const char* paneName(DesktopLauncher::SettingsPane pane) {
  switch (pane) {
    case DesktopLauncher::SettingsPane::sound:
      return "sound";
    case DesktopLauncher::SettingsPane::notifications:
      return "notifications";
    case DesktopLauncher::SettingsPane::calendar:
      return "calendar";
  }
  return "unknown";
}

}  // namespace

// For sound on XFCE, GNOME's program is dropped and xfce4-mixer moves ahead of systemsettings and
// pavucontrol, giving those three in that order.
std::vector<QStringList> DesktopLauncher::candidates(SettingsPane pane, const QStringList& desktops) {
  std::vector<Candidate> list = table(pane);
  const auto ours = [&desktops](const Candidate& c) {
    // An empty desktop list matches nothing, so a program for any desktop stays behind those of
    // the running one.
    return std::any_of(c.desktops.begin(), c.desktops.end(),
                       [&desktops](const QString& d) { return desktops.contains(d, Qt::CaseInsensitive); });
  };
  std::erase_if(list, [&ours](const Candidate& c) { return c.ownDesktopOnly && !ours(c); });
  // Stable, so that both groups keep the order of the table.
  std::stable_partition(list.begin(), list.end(), ours);
  std::vector<QStringList> commands;
  for (Candidate& c : list) commands.push_back(std::move(c.command));
  return commands;
}

std::vector<QStringList> DesktopLauncher::installedCandidates(SettingsPane pane) {
  const QStringList desktops =
      QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(':', Qt::SkipEmptyParts);
  // The variable may name several desktops: "ubuntu:GNOME" becomes two entries, and the second
  // matches GNOME's programs. When it is unset the list is empty and nothing is moved forward.
  std::vector<QStringList> installed;
  for (QStringList& command : candidates(pane, desktops)) {
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty()) continue;
    // The full path replaces the name, so the program started is the very one found here.
    command.first() = program;
    installed.push_back(std::move(command));
  }
  return installed;
}

bool DesktopLauncher::openSettings(SettingsPane pane) {
  // A program that is installed but fails to start does not end the search; the next one is tried.
  for (const QStringList& command : installedCandidates(pane)) {
    const QString& program = command.first();
    std::vector<std::string> arguments;
    for (const QString& argument : command.mid(1)) arguments.push_back(argument.toStdString());
    // encodeName gives the path in the encoding of the file system, as the spawn call needs bytes.
    if (ChildProgram::startDetached(QFile::encodeName(program).toStdString(), arguments)) {
      qCInfo(lcLauncher, "opened the %s settings with %s", paneName(pane), qUtf8Printable(QFileInfo(program).fileName()));
      return true;
    }
    qCWarning(lcLauncher, "could not start %s", qUtf8Printable(program));
  }
  qCWarning(lcLauncher, "no settings program for the %s pane is installed", paneName(pane));
  return false;
}

bool DesktopLauncher::hasSettingsProgram(SettingsPane pane) {
  // Indexed by the enum's value, so a new pane also needs a larger array. An answer of false is
  // kept too, which means a program installed later goes unnoticed by this launcher.
  std::optional<bool>& known = installed_[static_cast<std::size_t>(pane)];
  if (!known) known = !installedCandidates(pane).empty();
  return *known;
}

bool DesktopLauncher::openWebPage(const QUrl& url) {
  // The address is not logged: it may carry a token.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    // Only the scheme is logged, which is enough to tell why the page was refused.
    qCWarning(lcLauncher, "refused to open a web page that is not https (scheme \"%s\")", qUtf8Printable(url.scheme()));
    return false;
  }
  if (QDesktopServices::openUrl(url)) return true;
  qCWarning(lcLauncher, "no browser took the web page");
  return false;
}

bool DesktopLauncher::openFolder(const QString& folder) {
  const QFileInfo info(folder);
  // The empty text is tested by itself, and isDir() is false for a file as well as for a missing
  // path.
  if (folder.isEmpty() || !info.isDir()) {
    qCInfo(lcLauncher, "folder to open does not exist");
    return false;
  }
  // The absolute path is needed because a file URL has no working directory to resolve a relative
  // one against.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
  qCWarning(lcLauncher, "no file manager took the folder");
  return false;
}

}  // namespace welm
