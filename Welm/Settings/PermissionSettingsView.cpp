/*
 * Turns the permission controller's current state into a four-row snapshot and hands it to the
 * form for drawing. Each redraw() builds the snapshot from scratch: snapshot() picks a fix for
 * each grant, row() turns state and fix into symbol, colour and texts, and buttons the controller
 * cannot serve lose their label. Redraws come from the changed() signals followed in the
 * constructor, while a button press goes the other way, through onFix to the controller's fix().
 */
#include "Settings/PermissionSettingsView.h"

#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "Menu/PermissionsController.h"
#include "Settings/PermissionSettingsBody.h"

namespace welm {

namespace {

using kvz::FixIt;
using kvz::Permission;

// Passes the length along, since a string_view need not end in a null byte.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

PermissionSettingsSnapshot::Row row(QString label, Permission state, FixIt fixIt, QString detail) {
  PermissionSettingsSnapshot::Row r;
  r.label = std::move(label);
  switch (state) {
    case Permission::granted:
      r.symbol = QStringLiteral("checkmark.circle.fill");
      r.symbolColour = WelmColor::green();
      r.status = QStringLiteral("허용됨");
      break;
    case Permission::denied:
      r.symbol = QStringLiteral("circle.dashed");
      r.symbolColour = WelmColor::amber();
      r.status = QStringLiteral("허용되지 않음");
      break;
    case Permission::notDetermined:
      r.symbol = QStringLiteral("circle.dashed");
      r.symbolColour = WelmColor::inkSecondary();
      r.status = QStringLiteral("아직 묻지 않음");
      break;
    case Permission::unknown:
      r.symbol = QStringLiteral("circle.dashed");
      r.symbolColour = WelmColor::inkSecondary();
      r.status = QStringLiteral("처음 녹음할 때 확인해요");
      break;
  }
  r.fixIt = fixIt;
  // Filled in whatever the state; snapshot() clears it where the controller cannot carry out the
  // fix.
  r.action = fromView(kvz::PermissionCopy::actionLabel(fixIt));
  r.detail = std::move(detail);
  // Tests the state too, so a granted microphone keeps its normal texts even when this fix was
  // chosen for it.
  if (fixIt == FixIt::soundServerMissing && state == Permission::denied) {
    // Nothing was refused: the sound server is not running.
    r.status = fromView(kvz::PermissionCopy::soundServerMissingTitle);
    r.detail = fromView(kvz::PermissionCopy::soundServerMissingDetail);
  }
  return r;
}

}  // namespace

PermissionSettingsView::PermissionSettingsView(SettingsNeighbours neighbours, QWidget* parent)
    : SettingsTab(QStringLiteral("권한"), QStringLiteral("lock.shield"), parent),
      n_(std::move(neighbours)),
      body_(new PermissionSettingsBody()) {
  setForm(body_);
  follow(&n_.permissions);
  follow(n_.hub);
  // Fills the rows now instead of waiting for the first changed().
  redraw();
}

PermissionSettingsSnapshot PermissionSettingsView::snapshot() {
  const kvz::Permissions& p = n_.permissions.permissions();
  PermissionSettingsSnapshot s;
  // A denied microphone with soundServerMissing set gets the soundServerMissing fix, so row()
  // replaces its status and the detail passed here.
  s.rows = {
      row(QStringLiteral("마이크"), p.microphone,
          p.soundServerMissing ? FixIt::soundServerMissing : FixIt::microphoneDenied,
          QStringLiteral("내 목소리를 녹음해요.")),
      row(QStringLiteral("시스템 오디오"), p.systemAudio, FixIt::systemAudioDenied,
          fromView(kvz::OnboardingCopy::systemAudioDeniedHint)),
      row(QStringLiteral("알림"), p.notifications,
          p.notifications == Permission::notDetermined ? FixIt::notificationsNotDetermined
                                                          : FixIt::notificationsDenied,
          QStringLiteral("회의록이 준비되면 알려드려요.")),
      row(QStringLiteral("캘린더"), p.calendar, FixIt::calendarDenied,
          QStringLiteral("캘린더 회의가 시작되면 녹음할지 물어봐요.")),
  };
  for (PermissionSettingsSnapshot::Row& r : s.rows) {
    if (!n_.permissions.canFix(r.fixIt)) r.action.clear();
  }
  // Captures the controller, not the view, so the copy held by the body needs only the controller
  // to stay alive.
  PermissionsController* permissions = &n_.permissions;
  s.onFix = [permissions](FixIt fixIt) { permissions->fix(fixIt); };
  return s;
}

void PermissionSettingsView::appear() { n_.permissions.refresh(); }

void PermissionSettingsView::redraw() { body_->apply(snapshot()); }

}  // namespace welm
