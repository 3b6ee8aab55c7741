/*
 * Turns the login manager's PrepareForSleep signal into willSleep and didWake, and holds a delay
 * inhibitor while a recording is open and the system is awake. The inhibitor is a file descriptor
 * that arrives in an asynchronous reply, so the recording and sleep flags are checked both when
 * asking for it and when it arrives. Each release also invalidates requests still under way.
 */
#include "Capture/LoginManagerSleepWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSleep, "co.quorvanelab.kvz.SleepWatcher")

namespace welm {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

LoginManagerSleepWatcher::LoginManagerSleepWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) {
    qCWarning(lcSleep, "no system bus; sleep and wake are not watched");
    return;
  }
  // Naming the service makes QtDBus accept the signal only from the name's current owner.
  watching_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                           SLOT(onPrepareForSleep(bool)));
  if (!watching_) qCWarning(lcSleep, "could not follow the login manager's sleep signal");
}

LoginManagerSleepWatcher::~LoginManagerSleepWatcher() {
  if (watching_)
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
}

void LoginManagerSleepWatcher::setRecordingOpen(bool open) {
  if (open == recordingOpen_) return;
  recordingOpen_ = open;
  // A recording opened while the system is going to sleep takes no inhibitor here; the wake branch
  // of onPrepareForSleep takes it.
  if (open && !sleeping_) takeInhibitor();
  if (!open) releaseInhibitor();
}

void LoginManagerSleepWatcher::onPrepareForSleep(bool start) {
  if (start) {
    qCInfo(lcSleep, "the system is about to sleep");
    sleeping_ = true;
    emit signals_.willSleep();  // handled before it returns: the segment is closed now
    // Must follow willSleep: logind holds the sleep back only while the descriptor is open (up to
    // its own time limit), so releasing earlier could suspend the machine in mid-segment.
    releaseInhibitor();
  } else {
    qCInfo(lcSleep, "the system woke up");
    sleeping_ = false;
    emit signals_.didWake();
    if (recordingOpen_) takeInhibitor();
  }
}

void LoginManagerSleepWatcher::takeInhibitor() {
  if (!watching_ || inhibitor_.isValid()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Welm")
       << QStringLiteral("Finishing the recording's current segment") << QStringLiteral("delay");
  // Numbers the request so its reply can be told from later ones: if request 1 is pending and the
  // recording closes, the counter moves to 2 and reply 1 no longer matches.
  const quint64 request = ++request_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // With this object as parent and context, the watcher and its callback go away with it.
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
    finished->deleteLater();
    if (reply.isError()) {
      qCWarning(lcSleep, "no sleep inhibitor: %s", qPrintable(reply.error().message()));
      return;
    }
    // Recording closed or the machine going to sleep meanwhile: the descriptor just closes.
    if (request != request_ || !recordingOpen_ || sleeping_) return;
    inhibitor_ = reply.value();
    qCInfo(lcSleep, "holding a sleep delay while the recording is open");
    emit inhibitorChanged(true);
  });
}

void LoginManagerSleepWatcher::releaseInhibitor() {
  // Done before the early return, since a request can be pending while no descriptor is held yet.
  ++request_;  // a reply still on its way is dropped
  if (!inhibitor_.isValid()) return;
  inhibitor_ = QDBusUnixFileDescriptor();  // closing our descriptor releases it
  qCInfo(lcSleep, "released the sleep delay");
  emit inhibitorChanged(false);
}

}  // namespace welm
