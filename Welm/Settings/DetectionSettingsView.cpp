/*
 * Shows the live detector's switches and permissions, and writes the user's changes back. A redraw
 * reads everything again into a snapshot for the body. A switch goes through setSwitch(), which
 * updates the detector, saves and redraws; the calendar switch then also informs the permissions
 * controller. The neighbours are used by reference or pointer and must outlive the handlers.
 */
#include "Settings/DetectionSettingsView.h"

#include "Detection/DetectionService.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "Menu/PermissionsController.h"
#include "Platform/DesktopLauncher.h"
#include "Settings/DetectionSettingsBody.h"

namespace welm {

namespace {

// Passes the length because a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DetectionSettingsView::DetectionSettingsView(SettingsNeighbours neighbours, QWidget* parent)
    : SettingsTab(QStringLiteral("회의 감지"), QStringLiteral("sparkles"), parent),
      n_(std::move(neighbours)),
      body_(new DetectionSettingsBody()) {
  setForm(body_);
  follow(&n_.detection);
  follow(&n_.permissions);
  follow(n_.hub);
  redraw();
}

DetectionSettingsSnapshot DetectionSettingsView::snapshot() {
  DetectionSettingsSnapshot s;
  const kvz::DetectorSettings settings = n_.detection.settings();
  s.calendarEnabled = settings.calendarEnabled;
  s.micInUseEnabled = settings.micInUseEnabled;
  s.endOfCallEnabled = settings.endOfCallEnabled;
  s.calendarAccess = n_.detection.calendarAccess();
  // Once notifications are granted the optional stays unset, and the body hides the whole row.
  if (n_.permissions.permissions().notifications != kvz::Permission::granted) {
    // The denied text also while merely not asked: the button opens the settings, it never asks.
    s.notificationsText = fromView(kvz::PermissionCopy::detail(kvz::FixIt::notificationsDenied));
    // As everywhere else: no button where no settings program could open.
    if (n_.permissions.canFix(kvz::FixIt::notificationsDenied)) {
      s.notificationsAction = fromView(kvz::PermissionCopy::actionLabel(kvz::FixIt::notificationsDenied));
    }
  }
  s.onCalendar = [this](bool on) { setCalendar(on); };
  s.onMicInUse = [this](bool on) { setSwitch(&kvz::DetectorSettings::micInUseEnabled, on); };
  s.onEndOfCall = [this](bool on) { setSwitch(&kvz::DetectorSettings::endOfCallEnabled, on); };
  DetectionService* detection = &n_.detection;
  s.onAllowCalendar = [detection] { detection->requestCalendarAccess(); };
  DesktopLauncher* launcher = &n_.launcher;
  s.onOpenNotificationSettings = [launcher] { launcher->openSettings(DesktopLauncher::SettingsPane::notifications); };
  return s;
}

void DetectionSettingsView::redraw() { body_->apply(snapshot()); }

// The member pointer lets one routine serve all three switches. It starts from the detector's
// current settings, so the other fields keep their live values.
void DetectionSettingsView::setSwitch(bool kvz::DetectorSettings::*field, bool on) {
  kvz::DetectorSettings settings = n_.detection.settings();
  settings.*field = on;
  // The detector takes the value before the save, so the redraw below, which reads the detector,
  // shows the new switch whether or not the save worked.
  n_.detection.setSettings(settings);
  // A failed save is ignored: the live detector keeps the switch for this launch.
  settings.save(&n_.detectorDefaults);
  redraw();
}

void DetectionSettingsView::setCalendar(bool on) {
  // Read before setSwitch(), which overwrites the live value; afterwards the comparison would
  // always find them equal.
  const bool before = n_.detection.settings().calendarEnabled;
  setSwitch(&kvz::DetectorSettings::calendarEnabled, on);
  // Example: turning on from off with calendarWanted() false goes on to set it and refresh. If it
  // is already true, or the switch did not change, the permissions are left alone.
  if (before == on || n_.permissions.calendarWanted() == on) return;
  n_.permissions.setCalendarWanted(on);
  n_.permissions.refresh();
}

}  // namespace welm
