/*
 * Settles whether the calendar store can be used. Missing schemas or an unconnected bus give the
 * answer "no" inside the constructor; otherwise two bus calls run side by side, and the result is
 * set and signalled when both replies are in.
 */
#include "Detection/EdsCalendarAvailability.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

#include "Detection/EdsCalendarReader.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcCalendar, "co.quorvanelab.kvz.Calendar")

QDBusMessage busCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), method);
}

}  // namespace

EdsCalendarAvailability::EdsCalendarAvailability(QDBusConnection bus, QObject* parent) : QObject(parent) {
  if (!EdsCalendarReader::schemasInstalled()) {
    qCInfo(lcCalendar, "the calendar store's settings schemas are not installed");
    // `available_` keeps its false. `answered` is not emitted here, as nobody can connect to it
    // before the constructor returns; callers check `isKnown()` first.
    known_ = true;
    return;
  }
  if (!bus.isConnected()) {
    qCInfo(lcCalendar, "no session bus: no calendar store");
    known_ = true;
    return;
  }
  ask(bus);
}

void EdsCalendarAvailability::ask(QDBusConnection bus) {
  // Both watchers are children of this object, so they go with it if it is destroyed before the
  // bus replies.
  auto* activatable = new QDBusPendingCallWatcher(bus.asyncCall(busCall(QStringLiteral("ListActivatableNames"))), this);
  auto* running = new QDBusPendingCallWatcher(bus.asyncCall(busCall(QStringLiteral("ListNames"))), this);
  // Connected to both watchers because the replies may come in either order.
  auto settle = [this, activatable, running] {
    if (!activatable->isFinished() || !running->isFinished()) return;
    const QDBusPendingReply<QStringList> canStart = *activatable;
    const QDBusPendingReply<QStringList> owned = *running;
    // An error reply counts as an empty list. Without the startable names the store is
    // unavailable; without the running names the registry can still qualify as startable.
    const QStringList startable = canStart.isError() ? QStringList() : canStart.value();
    const QStringList names = owned.isError() ? QStringList() : owned.value();
    available_ = startable.contains(QLatin1String(kCalendarService)) &&
                 (startable.contains(QLatin1String(kSourcesService)) || names.contains(QLatin1String(kSourcesService)));
    known_ = true;
    qCInfo(lcCalendar, "calendar store %s", available_ ? "available" : "not available");
    activatable->deleteLater();
    running->deleteLater();
    emit answered(available_);
  };
  connect(activatable, &QDBusPendingCallWatcher::finished, this, settle);
  connect(running, &QDBusPendingCallWatcher::finished, this, settle);
}

}  // namespace welm
