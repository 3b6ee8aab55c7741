/*
 * Writes a desktop entry that starts the given program for "kvz:" links and registers it as the
 * user's default handler. contents() builds the text from a checked and quoted path, install()
 * puts it into the applications folder, and makeDefault() runs xdg-mime. Since makeDefault()
 * passes only the entry's file name, install() should have succeeded first. Failures come back as
 * an empty optional or false.
 */
#include "Platform/SchemeHandlerEntry.h"

#include "KVZCore/Shell/DesktopEntry.h"
#include "Platform/AtomicFile.h"
#include "Platform/ChildProgram.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <chrono>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcEntry, "co.quorvanelab.kvz.SchemeHandler")
}

QString SchemeHandlerEntry::execArgument(const QString& argument) {
  const QByteArray utf8 = argument.toUtf8();
  return QString::fromStdString(kvz::DesktopEntry::execLineArgument(std::string_view(utf8.constData(), utf8.size())));
}

std::optional<QString> SchemeHandlerEntry::execProgram(const QString& executable) {
  const QByteArray path = executable.toUtf8();
  // The raw path is checked before quoting, because the quoted form no longer shows whether the
  // path was absolute.
  if (!kvz::DesktopEntry::isExecProgramPath(std::string_view(path.constData(), path.size()))) return std::nullopt;
  return execArgument(executable);
}

std::optional<QByteArray> SchemeHandlerEntry::contents(const QString& executable) {
  const std::optional<QString> program = execProgram(executable);
  if (!program) return std::nullopt;
  // The two-argument arg() fills %1 and %2 in one pass, so a "%2" inside the program path is not
  // replaced by the MIME type. %u is no place marker for Qt and stays in the text, where the
  // desktop replaces it with the clicked link.
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Welm\n"
                           "Name[ko]=웰름\n"
                           "Comment=Finishes signing in to Welm\n"
                           "Exec=%1 %u\n"
                           "Terminal=false\n"
                           "NoDisplay=true\n"
                           "MimeType=%2;\n")
                           .arg(*program, QLatin1String(kMimeType));
  return text.toUtf8();
}

QString SchemeHandlerEntry::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

bool SchemeHandlerEntry::install(const QString& executable, const QString& applicationsDir) {
  const std::optional<QByteArray> text = contents(executable);
  if (!text) {
    qCWarning(lcEntry, "program path cannot go into a desktop entry");
    return false;
  }
  if (!QDir().mkpath(applicationsDir)) {
    qCWarning(lcEntry, "cannot create the applications folder");
    return false;
  }
  // encodeName() gives the folder in the file system's own encoding, so a non-ASCII home folder
  // leads to the same place that mkpath() created.
  const auto target = std::filesystem::path(QFile::encodeName(applicationsDir).toStdString()) / kFileName;
  const AtomicFile::Result written = AtomicFile::write(target, std::string_view(text->constData(), text->size()), {}, 0644);
  if (!written) {
    qCWarning(lcEntry, "cannot write the sign-in desktop entry: %s", written.error.c_str());
    return false;
  }
  return true;
}

bool SchemeHandlerEntry::makeDefault() {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (tool.isEmpty()) {
    qCInfo(lcEntry, "xdg-mime not found; kvz: links rely on the entry's MimeType line");
    return false;
  }
  auto process = ChildProgram::start(QFile::encodeName(tool).toStdString(), {"default", kFileName, kMimeType}, ChildProgram::Streams{});
  const std::optional<int> status = process ? process->wait(std::chrono::seconds(10)) : std::nullopt;
  // An empty optional also compares unequal to 0, so a tool that did not start, one that gave no
  // status within 10 seconds and one that exited with an error all end here.
  if (status != 0) {
    qCWarning(lcEntry, "xdg-mime could not make the sign-in entry the default for kvz: links");
    return false;
  }
  return true;
}

}  // namespace welm
