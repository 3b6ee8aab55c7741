#pragma once
// The four grants the app needs, as one published value, and the fix-its that ask for them.
// On Linux nothing prompts: the microphone is whether the sound server has a real input,
// notifications whether a notification server is there (or can be started), the calendar our own
// stored consent together with a readable calendar store, and the system audio what the last
// recording start showed. Fix-its open the desktop's settings programs.
//
// Main thread. The probe, center, calendar access and launcher must outlive the controller.
#include <QObject>
#include <qcoro/qcorotask.h>

#include "KVZCore/Permissions/FixIt.h"
#include "KVZCore/Permissions/Permissions.h"

namespace welm {

class CalendarAccess;
class DesktopLauncher;
class MicrophoneProbe;
class NotificationCenter;

class PermissionsController final : public QObject {
  Q_OBJECT

 public:
  PermissionsController(MicrophoneProbe& microphone, NotificationCenter& notifications, CalendarAccess& calendar,
                        DesktopLauncher& launcher, QObject* parent = nullptr);

  // Starts all unknown; the constructor's refresh fills microphone and calendar at once and the
  // notifications a moment later.
  const kvz::Permissions& permissions() const { return permissions_; }

  // Plain stored values: a writer sets one and then calls refresh().
  bool calendarWanted() const { return calendarWanted_; }
  void setCalendarWanted(bool wanted) { calendarWanted_ = wanted; }
  kvz::Permission systemAudioObserved() const { return systemAudioObserved_; }
  void setSystemAudioObserved(kvz::Permission observed) { systemAudioObserved_ = observed; }

  // Reads the cached microphone answer and the calendar access at once, then the notifications
  // in a task of their own. Never waits.
  void refresh();
  // Reads the notification service and publishes only that. Never throws.
  QCoro::Task<kvz::Permission> refreshNotifications();

  // No prompt exists: opens the sound settings; true when the microphone is granted.
  bool requestMicrophone();
  // The notification service is there or not; nothing to ask. Opens nothing. Never throws.
  QCoro::Task<bool> requestNotifications();
  // The allow click is the question: stores the consent when not yet asked. False, with the
  // calendar settings opened, when access still is not granted.
  bool requestCalendar();
  // Performs a fix-it: both audio ones open the sound settings, notifications the notification
  // settings, the calendar the calendar's; "not determined" notifications ask in place.
  void fix(kvz::FixIt fixIt);
  // Whether fix(fixIt) can do anything here: asking in place always can; opening settings only
  // when a settings program for them is installed (its button is not offered otherwise); nothing
  // here starts a missing sound server.
  bool canFix(kvz::FixIt fixIt) const;

 signals:
  void changed();

 private:
  void publish(const kvz::Permissions& next);
  QCoro::Task<void> updateNotifications();
  QCoro::Task<void> askForNotifications();

  MicrophoneProbe& microphone_;
  NotificationCenter& notifications_;
  CalendarAccess& calendar_;
  DesktopLauncher& launcher_;
  kvz::Permissions permissions_;
  bool calendarWanted_ = false;
  kvz::Permission systemAudioObserved_ = kvz::Permission::unknown;
};

}  // namespace welm
