#include "Menu/PermissionsController.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <optional>

#include "Menu/CalendarAccess.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/DetachedTask.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/NotificationCenter.h"

Q_LOGGING_CATEGORY(lcPermissions, "co.quorvanelab.kvz.mac.Permissions")

namespace welm {

namespace {

kvz::MacPermission microphoneStatus(std::optional<bool> available) {
  if (!available) return kvz::MacPermission::unknown;
  return *available ? kvz::MacPermission::granted : kvz::MacPermission::denied;
}

kvz::MacPermission notificationStatus(NotificationCenter::Authorization authorization) {
  return authorization == NotificationCenter::Authorization::authorized ? kvz::MacPermission::granted
                                                                         : kvz::MacPermission::denied;
}

}  // namespace

PermissionsController::PermissionsController(MicrophoneProbe& microphone, NotificationCenter& notifications,
                                             CalendarAccess& calendar, DesktopLauncher& launcher, QObject* parent)
    : QObject(parent),
      microphone_(microphone),
      notifications_(notifications),
      calendar_(calendar),
      launcher_(launcher) {
  refresh();
  connect(&microphone_, &MicrophoneProbe::changed, this, &PermissionsController::refresh);
  // Coming back to the app (for example from the settings) reads every grant again.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) refresh();
    });
  }
}

void PermissionsController::refresh() {
  kvz::MacPermissions next = permissions_;
  next.microphone = microphoneStatus(microphone_.inputAvailable());
  next.systemAudio = systemAudioObserved_;
  next.calendar = calendar_.status();
  next.calendarWanted = calendarWanted_;
  publish(next);
  startDetached(updateNotifications(), "refresh notification permission");
}

QCoro::Task<void> PermissionsController::updateNotifications() { co_await refreshNotifications(); }

QCoro::Task<void> PermissionsController::askForNotifications() { co_await requestNotifications(); }

QCoro::Task<kvz::MacPermission> PermissionsController::refreshNotifications() {
  QPointer<PermissionsController> self(this);
  const NotificationCenter::Authorization authorization = co_await notifications_.authorization();
  const kvz::MacPermission status = notificationStatus(authorization);
  if (!self) co_return status;
  kvz::MacPermissions next = permissions_;  // the others as published at this moment
  next.notifications = status;
  publish(next);
  co_return status;
}

bool PermissionsController::requestMicrophone() {
  launcher_.openSettings(DesktopLauncher::SettingsPane::sound);
  return permissions_.microphone == kvz::MacPermission::granted;
}

QCoro::Task<bool> PermissionsController::requestNotifications() {
  QPointer<PermissionsController> self(this);
  const NotificationCenter::Authorization authorization = co_await notifications_.authorization();
  const bool granted = authorization == NotificationCenter::Authorization::authorized;
  qCInfo(lcPermissions, "notification authorization granted=%d", granted ? 1 : 0);
  if (!self) co_return granted;
  co_await refreshNotifications();
  co_return granted;
}

bool PermissionsController::requestCalendar() {
  if (permissions_.calendar == kvz::MacPermission::notDetermined) {
    calendar_.recordConsent();
    refresh();
    if (permissions_.calendar == kvz::MacPermission::granted) return true;
    launcher_.openSettings(DesktopLauncher::SettingsPane::calendar);
    return false;
  }
  launcher_.openSettings(DesktopLauncher::SettingsPane::calendar);
  return permissions_.calendar == kvz::MacPermission::granted;
}

namespace {

// The settings a fix-it opens; none for the one asked in place.
std::optional<DesktopLauncher::SettingsPane> paneOf(kvz::MacFixIt fixIt) {
  switch (fixIt) {
    case kvz::MacFixIt::notificationsNotDetermined: return std::nullopt;
    case kvz::MacFixIt::microphoneDenied:
    case kvz::MacFixIt::systemAudioDenied: return DesktopLauncher::SettingsPane::sound;
    case kvz::MacFixIt::notificationsDenied: return DesktopLauncher::SettingsPane::notifications;
    case kvz::MacFixIt::calendarDenied: return DesktopLauncher::SettingsPane::calendar;
  }
  return std::nullopt;
}

}  // namespace

void PermissionsController::fix(kvz::MacFixIt fixIt) {
  if (const auto pane = paneOf(fixIt)) {
    launcher_.openSettings(*pane);
    return;
  }
  startDetached(askForNotifications(), "ask for notifications");
}

bool PermissionsController::canFix(kvz::MacFixIt fixIt) const {
  const auto pane = paneOf(fixIt);
  return !pane || launcher_.hasSettingsProgram(*pane);
}

void PermissionsController::publish(const kvz::MacPermissions& next) {
  if (next == permissions_) return;
  permissions_ = next;
  emit changed();
}

}  // namespace welm
