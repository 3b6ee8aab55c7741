#pragma once
// System sleep and wake from the login manager (systemd-logind): its PrepareForSleep signal on the
// system bus, accepted only from the owner of "org.freedesktop.login1". While a recording is open
// the watcher holds a "delay" sleep inhibitor, so the machine waits until the recording has flushed
// and closed its segment; it lets go right after willSleep has been handled, and takes a new one
// after wake.
//
// Main thread. The bus is injected so tests can run a fake login manager on a private bus.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "Capture/SleepSignals.h"

namespace welm {

class LoginManagerSleepWatcher final : public QObject {
  Q_OBJECT

 public:
  explicit LoginManagerSleepWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
  ~LoginManagerSleepWatcher() override;

  // willSleep and didWake, emitted on the main thread; the capture engine follows these.
  SleepSignals* sleepSignals() { return &signals_; }
  // False when the bus is not there (no system bus, no login manager to watch).
  bool isWatching() const { return watching_; }

  // Holds a delay inhibitor while `open` (taken asynchronously), releases it otherwise.
  void setRecordingOpen(bool open);
  bool holdsInhibitor() const { return inhibitor_.isValid(); }

 signals:
  void inhibitorChanged(bool held);

 private slots:
  void onPrepareForSleep(bool start);

 private:
  void takeInhibitor();
  void releaseInhibitor();

  QDBusConnection bus_;
  SleepSignals signals_;
  bool watching_ = false;
  QDBusUnixFileDescriptor inhibitor_;
  bool recordingOpen_ = false;
  bool sleeping_ = false;
  quint64 request_ = 0;  // a reply to an older request is dropped
};

}  // namespace welm
