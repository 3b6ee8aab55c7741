/*
 * Merges the microphone, calendar and notification readings and two stored values into one
 * Permissions value, and emits changed only when that value differs. Both refresh and
 * refreshNotifications copy the published value, replace their own fields and hand the copy to
 * publish, so neither wipes out what the other wrote. The constructor, the probe's signal and the
 * app becoming active start a refresh. The request methods and fix can only open settings or read
 * a grant again, so a grant the user changes in the settings shows up with a later refresh.
 */
#include "Menu/PermissionsController.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <optional>

#include "Detection/CalendarAccess.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/DetachedTask.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/NotificationCenter.h"

Q_LOGGING_CATEGORY(lcPermissions, "co.quorvanelab.kvz.Permissions")

namespace welm {

namespace {

// An empty answer stays unknown instead of turning into denied; only a definite false is a denial.
kvz::Permission microphoneStatus(std::optional<bool> available) {
  if (!available) return kvz::Permission::unknown;
  return *available ? kvz::Permission::granted : kvz::Permission::denied;
}

// Two-valued: whatever is not authorized reads as denied. A notification reading therefore never
// yields unknown or notDetermined.
kvz::Permission notificationStatus(NotificationCenter::Authorization authorization) {
  return authorization == NotificationCenter::Authorization::authorized ? kvz::Permission::granted
                                                                         : kvz::Permission::denied;
}

}  // namespace

PermissionsController::PermissionsController(MicrophoneProbe& microphone, NotificationCenter& notifications,
                                             CalendarAccess& calendar, DesktopLauncher& launcher, QObject* parent)
    : QObject(parent),
      microphone_(microphone),
      notifications_(notifications),
      calendar_(calendar),
      launcher_(launcher) {
  // Nobody can be connected to changed yet, so the owner has to read permissions() once after
  // construction.
  refresh();
  connect(&microphone_, &MicrophoneProbe::changed, this, &PermissionsController::refresh);
  // Coming back to the app (for example from the settings) reads every grant again.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // With this as the context object, Qt drops the connection when the controller is destroyed.
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) refresh();
    });
  }
}

void PermissionsController::refresh() {
  // Starting from the published value keeps the last notification grant in place until its own
  // read finishes. An empty Permissions here would make that grant jump back on every refresh.
  kvz::Permissions next = permissions_;
  next.microphone = microphoneStatus(microphone_.inputAvailable());
  next.soundServerMissing = microphone_.soundServerReachable() == false;
  next.systemAudio = systemAudioObserved_;
  next.calendar = calendar_.status();
  next.calendarWanted = calendarWanted_;
  publish(next);
  startDetached(updateNotifications(), "refresh notification permission");
}

// Drops the status, so that startDetached gets a task without a result.
QCoro::Task<void> PermissionsController::updateNotifications() { co_await refreshNotifications(); }

QCoro::Task<void> PermissionsController::askForNotifications() { co_await requestNotifications(); }

QCoro::Task<kvz::Permission> PermissionsController::refreshNotifications() {
  // The controller can be destroyed during the wait; the QPointer then reads null, and the status
  // is returned without touching a member.
  QPointer<PermissionsController> self(this);
  const NotificationCenter::Authorization authorization = co_await notifications_.authorization();
  const kvz::Permission status = notificationStatus(authorization);
  if (!self) co_return status;
  kvz::Permissions next = permissions_;  // the others as published at this moment
  next.notifications = status;
  publish(next);
  co_return status;
}

bool PermissionsController::requestMicrophone() {
  // Opening the settings does not wait for the user, so the result is the grant as last published.
  // With a denied microphone this returns false even if an input is connected a moment later.
  launcher_.openSettings(DesktopLauncher::SettingsPane::sound);
  return permissions_.microphone == kvz::Permission::granted;
}

QCoro::Task<bool> PermissionsController::requestNotifications() {
  QPointer<PermissionsController> self(this);
  const NotificationCenter::Authorization authorization = co_await notifications_.authorization();
  const bool granted = authorization == NotificationCenter::Authorization::authorized;
  qCInfo(lcPermissions, "notification authorization granted=%d", granted ? 1 : 0);
  // refreshNotifications is a member call and needs a living controller. It queries the service a
  // second time and publishes that answer, while the caller gets the first one.
  if (!self) co_return granted;
  co_await refreshNotifications();
  co_return granted;
}

bool PermissionsController::requestCalendar() {
  // Consent is recorded only from notDetermined. In every other state, granted included, the
  // calendar settings open and the published grant is returned.
  if (permissions_.calendar == kvz::Permission::notDetermined) {
    calendar_.recordConsent();
    // The calendar part of refresh is synchronous, so the next test already sees the effect of the
    // consent. Without this call it would still read notDetermined.
    refresh();
    if (permissions_.calendar == kvz::Permission::granted) return true;
    launcher_.openSettings(DesktopLauncher::SettingsPane::calendar);
    return false;
  }
  launcher_.openSettings(DesktopLauncher::SettingsPane::calendar);
  return permissions_.calendar == kvz::Permission::granted;
}

namespace {

// The settings a fix-it opens; none for the one asked in place.
std::optional<DesktopLauncher::SettingsPane> paneOf(kvz::FixIt fixIt) {
  // An empty result covers two different cases: asking in place and a missing sound server.
  // Callers must sort out soundServerMissing first, or it would be handled as a request for
  // notifications.
  switch (fixIt) {
    case kvz::FixIt::notificationsNotDetermined: return std::nullopt;
    case kvz::FixIt::microphoneDenied:
    case kvz::FixIt::systemAudioDenied: return DesktopLauncher::SettingsPane::sound;
    case kvz::FixIt::notificationsDenied: return DesktopLauncher::SettingsPane::notifications;
    case kvz::FixIt::calendarDenied: return DesktopLauncher::SettingsPane::calendar;
    case kvz::FixIt::soundServerMissing: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void PermissionsController::fix(kvz::FixIt fixIt) {
  if (fixIt == kvz::FixIt::soundServerMissing) {
    // No settings program starts a sound server; its button is not offered.
    qCInfo(lcPermissions, "nothing to open for a missing sound server");
    return;
  }
  if (const auto pane = paneOf(fixIt)) {
    launcher_.openSettings(*pane);
    return;
  }
  startDetached(askForNotifications(), "ask for notifications");
}

bool PermissionsController::canFix(kvz::FixIt fixIt) const {
  if (fixIt == kvz::FixIt::soundServerMissing) return false;
  const auto pane = paneOf(fixIt);
  // No pane can only mean asking in place here, which needs no settings program.
  return !pane || launcher_.hasSettingsProgram(*pane);
}

void PermissionsController::publish(const kvz::Permissions& next) {
  // Refreshes run often and mostly find nothing new; this keeps them silent. The value is stored
  // before the signal, so slots reading permissions() get the new one.
  if (next == permissions_) return;
  permissions_ = next;
  emit changed();
}

}  // namespace welm
