/*
 * Makes the desktop menu entry and the application icons and writes them under a data folder.
 * install() gets the entry's text from contents() first and stops when the program path does not
 * fit, then puts the PNG sizes, the SVG and the entry through writeIfChanged(). The icon files and
 * the entry's Icon line share kAppId, which is how the desktop matches them. iconFile() and
 * installedForEveryone() look for the results in the data folders.
 */
#include "Shell/ApplicationEntry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgGenerator>

#include <filesystem>
#include <string_view>

#include "Design/AppIcon.h"
#include "Design/WelmMark.h"
#include "Platform/AtomicFile.h"
#include "Platform/SchemeHandlerEntry.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcAppEntry, "co.quorvanelab.kvz.ApplicationEntry")

constexpr int kSvgSize = 100;
// Servers scale it to their own size, most of them 32 to 64 pixels at most.
constexpr int kNotificationIconSize = 128;

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Writes `bytes` to `path` unless it holds them already; readable by everyone, as the desktop's
// menu and icon loaders run as the user but may be other programs' helpers.
bool writeIfChanged(const QString& path, const QByteArray& bytes) {
  QFile existing(path);
  // A missing or unreadable file falls through to the write; an equal one is left alone, so a
  // start that changes nothing does not disturb the menu and icon folders.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return true;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    qCWarning(lcAppEntry, "cannot create the folder of %s", qUtf8Printable(QFileInfo(path).fileName()));
    return false;
  }
  const AtomicFile::Result written = AtomicFile::write(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                                       std::string_view(bytes.constData(), bytes.size()), {}, 0644);
  if (!written) {
    qCWarning(lcAppEntry, "cannot write %s: %s", qUtf8Printable(QFileInfo(path).fileName()), written.error.c_str());
    return false;
  }
  return true;
}

}  // namespace

// The three values go in through one arg() call, which replaces in a single pass: a percent sign
// and digit in the program path is not taken for a placeholder, as it could be with chained calls.
std::optional<QByteArray> ApplicationEntry::contents(const QString& executable) {
  const std::optional<QString> program = SchemeHandlerEntry::execProgram(executable);
  if (!program) return std::nullopt;
  // Qt names the windows' class after the program file (WM_CLASS "welm").
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Welm\n"
                           "Name[ko]=웰름\n"
                           "GenericName=Meeting recorder\n"
                           "GenericName[ko]=회의 녹음\n"
                           "Comment=Records meetings and makes meeting notes\n"
                           "Comment[ko]=회의를 녹음하면 회의록이 만들어져요\n"
                           "Icon=%1\n"
                           "Exec=%2\n"
                           "Terminal=false\n"
                           "Categories=AudioVideo;Audio;Recorder;\n"
                           "Keywords=meeting;record;notes;회의;녹음;회의록;\n"
                           "StartupWMClass=%3\n")
                           .arg(QLatin1String(kAppId), *program,
                                QFileInfo(executable).fileName());
  return text.toUtf8();
}

// Must keep containing kNotificationIconSize: iconFile() names the 128x128 PNG, which install()
// writes only because 128 is listed here.
std::vector<int> ApplicationEntry::iconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256, 512}; }

QIcon ApplicationEntry::icon() {
  QIcon icon;
  for (const int size : iconSizes()) icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
  return icon;
}

QByteArray ApplicationEntry::iconSvg() {
  QByteArray bytes;
  // Left closed on purpose: the generator opens its device itself when painting begins.
  QBuffer buffer(&bytes);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(kSvgSize, kSvgSize));
  generator.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
  generator.setTitle(QStringLiteral("Welm"));
  QPainter painter(&generator);
  WelmMark::paint(painter, QPointF(0, 0), kSvgSize, false, false);
  // Must come before the return: the generator completes the document in the buffer when painting
  // ends, so the bytes would be incomplete without it.
  painter.end();
  return bytes;
}

bool ApplicationEntry::install(const QString& executable, const QString& dataDir) {
  const std::optional<QByteArray> entry = contents(executable);
  if (!entry) {
    qCWarning(lcAppEntry, "program path cannot go into a desktop entry");
    return false;
  }
  const QString hicolor = dataDir + QStringLiteral("/icons/hicolor");
  const QString iconFile = QLatin1String(kAppId);
  bool ok = true;
  for (const int size : iconSizes()) {
    // Size 16 gives icons/hicolor/16x16/apps/co.quorvanelab.welm.png under the data folder.
    const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(iconFile);
    // The write stands left of ok, so one failed file does not keep the later ones from being
    // tried, and ok stays false after a failure.
    ok = writeIfChanged(path, pngOf(appIconImage(size))) && ok;
  }
  ok = writeIfChanged(QStringLiteral("%1/scalable/apps/%2.svg").arg(hicolor, iconFile), iconSvg()) && ok;
  // The entry last: a menu that sees it finds its icon.
  ok = writeIfChanged(dataDir + QStringLiteral("/applications/") + QLatin1String(kFileName), *entry) && ok;
  return ok;
}

QString ApplicationEntry::iconFile() {
  const QString relative = QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(kNotificationIconSize).arg(QLatin1String(kAppId));
  const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
  // When nothing is found the user's path is returned all the same, so the file it names may not
  // exist yet.
  return found.isEmpty() ? userDataDirectory() + QLatin1Char('/') + relative : found;
}

QString ApplicationEntry::userDataDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool ApplicationEntry::installedForEveryone() {
  const QString own = userDataDirectory();
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    // The list holds the user's own folder too. Without this skip an entry from an earlier
    // install() would count as the system's, and runApplication would stop renewing it, for
    // example after the program moved.
    if (dir == own) continue;
    if (QFileInfo::exists(dir + QStringLiteral("/applications/") + QLatin1String(kFileName))) return true;
  }
  return false;
}

}  // namespace welm
