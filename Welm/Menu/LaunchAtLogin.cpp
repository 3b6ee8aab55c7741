/*
 * Switches launch at login by writing or removing an autostart entry, and reports the state the
 * files actually give. status combines the user's entry with the first system one found.
 * setEnabled changes the files through enable or disable and then reads the status again; it and
 * refresh pass the result to settle, which holds the cached state and signals changes.
 */
#include "Menu/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "KVZCore/Shell/AutostartEntry.h"
#include "Platform/AtomicFile.h"

Q_LOGGING_CATEGORY(lcLaunchAtLogin, "co.quorvanelab.kvz.LaunchAtLogin")

namespace welm {

namespace {

// Far above any entry we or a distribution write; a bigger file is not an entry we can trust.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

QString entryFileName() {
  return QString::fromUtf8(kvz::AutostartEntry::fileName.data(),
                           static_cast<qsizetype>(kvz::AutostartEntry::fileName.size()));
}

// An unset variable, an empty one and a relative path all give the fallback, so ".config" in
// XDG_CONFIG_HOME is ignored.
QString absoluteOr(const QByteArray& value, const QString& fallback) {
  const QString path = QFile::decodeName(value);
  return !path.isEmpty() && QDir::isAbsolutePath(path) ? path : fallback;
}

// The file's text; none when there is no file. A file that exists but cannot be read gives an
// empty text, which reads as an entry that starts nothing.
std::optional<std::string> readEntry(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  QFile file(path);
  if (!info.isFile() || info.size() > kMaxEntryBytes || !file.open(QIODevice::ReadOnly)) return std::string();
  return file.read(kMaxEntryBytes).toStdString();
}

// A bare program name is looked up in PATH; an absolute path must itself be an executable file.
// AutostartEntry::status receives this as its check.
bool isExecutableProgram(const std::string& program) {
  const QString path = QFile::decodeName(QByteArray::fromStdString(program));
  if (!QDir::isAbsolutePath(path)) return !QStandardPaths::findExecutable(path).isEmpty();
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

}  // namespace

LaunchAtLogin::Locations LaunchAtLogin::Locations::fromEnvironment() {
  Locations locations;
  const QString configHome = absoluteOr(qgetenv("XDG_CONFIG_HOME"), QDir::homePath() + QStringLiteral("/.config"));
  locations.userAutostartDir = configHome + QStringLiteral("/autostart");
  // List order is kept, since systemEntryPath takes the first hit: "/a:b:/c" gives "/a/autostart"
  // and "/c/autostart", dropping the relative part.
  for (const QString& dir : QFile::decodeName(qgetenv("XDG_CONFIG_DIRS")).split(':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) locations.systemAutostartDirs << dir + QStringLiteral("/autostart");
  }
  if (locations.systemAutostartDirs.isEmpty()) locations.systemAutostartDirs << QStringLiteral("/etc/xdg/autostart");
  // Qt reads /proc/self/exe for it on Linux.
  locations.executable = QCoreApplication::applicationFilePath();
  return locations;
}

LaunchAtLogin::LaunchAtLogin(Locations locations, QObject* parent)
    : QObject(parent), locations_(std::move(locations)) {
  // No problem text at start, whatever the status: the settings tab's refresh() sets it.
  enabled_ = status() == kvz::LoginItemStatus::enabled;
}

QString LaunchAtLogin::userEntryPath() const { return locations_.userAutostartDir + '/' + entryFileName(); }

// Existence alone decides, so an unreadable entry still hides those in later folders.
std::optional<QString> LaunchAtLogin::systemEntryPath() const {
  for (const QString& dir : locations_.systemAutostartDirs) {
    const QString path = dir + '/' + entryFileName();
    if (QFileInfo::exists(path)) return path;
  }
  return std::nullopt;
}

kvz::LoginItemStatus LaunchAtLogin::status() const {
  const std::optional<QString> system = systemEntryPath();
  return kvz::AutostartEntry::status(readEntry(userEntryPath()), system ? readEntry(*system) : std::nullopt,
                                     isExecutableProgram);
}

void LaunchAtLogin::refresh() {
  settle(status() == kvz::LoginItemStatus::enabled, std::nullopt);
}

void LaunchAtLogin::setEnabled(bool on) {
  const QString error = on ? enable() : disable();
  if (!error.isEmpty())
    qCWarning(lcLaunchAtLogin, "launch at login %s: %s", on ? "register" : "unregister", qUtf8Printable(error));
  // The state is read back instead of taken from `on`: if disabling fails, the switch stays on and
  // the problem text appears. The detailed error goes to the log alone.
  settle(status() == kvz::LoginItemStatus::enabled,
         error.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(kFailureText)));
}

// Returns an empty string on success. The text is made first, so a path that cannot be written
// into an entry leaves the disk untouched.
QString LaunchAtLogin::enable() const {
  const std::optional<std::string> text =
      kvz::AutostartEntry::contents(QFile::encodeName(locations_.executable).toStdString());
  if (!text) return QStringLiteral("the program's path cannot go into an autostart entry");
  if (!QDir().mkpath(locations_.userAutostartDir)) return QStringLiteral("cannot create the autostart folder");
  const AtomicFile::Result written =
      AtomicFile::write(QFile::encodeName(userEntryPath()).toStdString(), *text, {}, 0644);
  return written ? QString() : QString::fromStdString(written.error);
}

QString LaunchAtLogin::disable() const {
  // With a system entry present, removing the user's file would let that entry start the program
  // again, so a user entry that disables it is written instead.
  if (systemEntryPath()) {
    if (!QDir().mkpath(locations_.userAutostartDir)) return QStringLiteral("cannot create the autostart folder");
    const AtomicFile::Result written = AtomicFile::write(QFile::encodeName(userEntryPath()).toStdString(),
                                                         kvz::AutostartEntry::disablingContents(), {}, 0644);
    return written ? QString() : QString::fromStdString(written.error);
  }
  QFile entry(userEntryPath());
  // exists follows links and reports a dangling one as missing; the isSymLink test makes sure such
  // a link is removed too. With nothing there, the work is already done.
  if (!QFileInfo::exists(entry.fileName()) && !QFileInfo(entry.fileName()).isSymLink()) return {};
  return entry.remove() ? QString() : entry.errorString();
}

void LaunchAtLogin::settle(bool enabled, std::optional<QString> problem) {
  // Comparing both values keeps repeated refreshes silent. They are stored before the signal, so a
  // receiver that reads them back sees the new state.
  if (enabled == enabled_ && problem == problem_) return;
  enabled_ = enabled;
  problem_ = std::move(problem);
  emit changed();
}

}  // namespace welm
