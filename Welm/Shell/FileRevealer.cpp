/*
 * Asks the desktop's file manager over D-Bus to show a file, without waiting for the answer.
 * reveal() sends the call and returns; the reply handler does nothing on success and opens the
 * folder through the launcher on an error.
 */
#include "Shell/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include "Platform/DesktopLauncher.h"

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcReveal, "co.quorvanelab.kvz.Reveal")
}  // namespace

DesktopFileRevealer::DesktopFileRevealer(DesktopLauncher& launcher, QDBusConnection bus, QObject* parent)
    : QObject(parent), launcher_(launcher), bus_(std::move(bus)) {}

void DesktopFileRevealer::reveal(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile()) {
    qCInfo(lcReveal, "the recording to reveal is gone");
    return;
  }
  const QString folder = file.absolutePath();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
  // An unanswered call turns into an error after 5000 ms, so a silent file manager also leads to
  // the folder. As parent and context, this object takes the watcher and the handler with it when
  // it is destroyed.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    const QDBusPendingReply<> reply = *finished;
    if (!reply.isError()) return;
    qCInfo(lcReveal, "no file manager shows items (%s); opening the folder", qPrintable(reply.error().name()));
    launcher_.openFolder(folder);
  });
}

}  // namespace welm
