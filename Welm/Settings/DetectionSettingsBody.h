/*
 * Declares a form that makes its widgets once and keeps the last snapshot given to apply(), for
 * both drawing and click handling.
 */
#pragma once
// The Detection tab's form, drawn only from its snapshot and updated in place.
#include "Settings/DetectionSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

class QCheckBox;

namespace welm {

class WelmButton;
class WelmText;

class DetectionSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  explicit DetectionSettingsBody(QWidget* parent = nullptr);

  void apply(DetectionSettingsSnapshot snapshot);

  // The accessors return the live widgets; the caller does not own them.
  QCheckBox* calendarToggle() const { return calendar_; }
  QCheckBox* micInUseToggle() const { return micInUse_; }
  QCheckBox* endOfCallToggle() const { return endOfCall_; }
  WelmText* calendarAccessText() const { return calendarAccess_; }
  WelmButton* allowCalendarButton() const { return allowCalendar_; }
  QWidget* notificationsRow() const { return notificationsRow_; }
  WelmText* notificationsText() const { return notificationsText_; }
  WelmButton* notificationsButton() const { return notificationsButton_; }

 private:
  // Holds the click handlers as well as the shown values, so replacing it also changes what later
  // clicks run.
  DetectionSettingsSnapshot snapshot_;
  QCheckBox* calendar_;
  QCheckBox* micInUse_;
  QCheckBox* endOfCall_;
  WelmText* calendarAccess_;
  WelmButton* allowCalendar_;
  WelmText* notificationsText_;
  WelmButton* notificationsButton_;
  // Set in the constructor's body, not its initializer list, and needed by the first apply()
  // there.
  QWidget* notificationsRow_;
};

}  // namespace welm
