/*
 * Lays out the meeting detection switches, the calendar access line and the notifications row,
 * once, in the constructor. After that apply() only changes texts, checks and visibility. Clicks
 * go the other way, through the handlers of the snapshot applied last, and a missing handler makes
 * the click do nothing.
 */
#include "Settings/DetectionSettingsBody.h"

#include <QCheckBox>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm {

DetectionSettingsBody::DetectionSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      calendar_(toggle(QStringLiteral("캘린더 회의가 시작되면 알려주기"))),
      micInUse_(toggle(QStringLiteral("다른 앱이 마이크를 쓰면 알려주기"))),
      endOfCall_(toggle(QStringLiteral("통화가 끝난 것 같으면 알려주기"))),
      calendarAccess_(secondary(QString())),
      allowCalendar_(button(QStringLiteral("허용하기"))),
      notificationsText_(caption(QString(), WelmColor::amber())),
      notificationsButton_(button(QString())) {
  addGroup();
  addRow(calendar_);
  addRow(QStringLiteral("캘린더 권한"), line({calendarAccess_, allowCalendar_}));
  addRow(micInUse_);
  addRow(endOfCall_);
  addRow(caption(QStringLiteral("알림은 물어보기만 해요. 녹음은 눌러야 시작하고, 혼자 멈추지 않아요.")));
  notificationsRow_ = addRow(QStringLiteral("알림"), column({notificationsText_, notificationsButton_}));

  // Takes a pointer to the handler member, not the handler itself, so a click looks it up in the
  // current snapshot even though the connection was made before any snapshot arrived.
  const auto forward = [this](QCheckBox* box, std::function<void(bool)> DetectionSettingsSnapshot::*handler) {
    // clicked, not toggled: only the user's switch writes, never a redraw.
    connect(box, &QCheckBox::clicked, this, [this, handler](bool on) {
      // Runs a copy: the handler may redraw at once, and apply() would then destroy the stored
      // function while it is still executing.
      if (const auto run = snapshot_.*handler) run(on);
    });
  };
  forward(calendar_, &DetectionSettingsSnapshot::onCalendar);
  forward(micInUse_, &DetectionSettingsSnapshot::onMicInUse);
  forward(endOfCall_, &DetectionSettingsSnapshot::onEndOfCall);
  connect(allowCalendar_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onAllowCalendar) run();
  });
  connect(notificationsButton_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onOpenNotificationSettings) run();
  });
  // Starts from the default snapshot: switches off, notifications row hidden, no handlers.
  apply({});
}

void DetectionSettingsBody::apply(DetectionSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  calendar_->setChecked(snapshot_.calendarEnabled);
  micInUse_->setChecked(snapshot_.micInUseEnabled);
  endOfCall_->setChecked(snapshot_.endOfCallEnabled);
  calendarAccess_->setText(snapshot_.calendarAccess);
  notificationsText_->setText(snapshot_.notificationsText.value_or(QString()));
  notificationsButton_->setLabel(WelmButtonLabel{snapshot_.notificationsAction});
  notificationsButton_->setVisible(!snapshot_.notificationsAction.isEmpty());
  // The text alone decides whether the row shows. A text with an empty action leaves the row
  // visible without its button.
  notificationsRow_->setVisible(snapshot_.notificationsText.has_value());
}

}  // namespace welm
