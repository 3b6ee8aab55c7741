/*
 * Declares a settings form whose input is a snapshot passed to apply(). The accessors return the
 * form's own control pointers, so a caller can reach the controls but not replace them.
 */
#pragma once
// The Meet names tab's form, drawn only from its snapshot and updated in place.
#include "Settings/MeetNamesSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

class QCheckBox;

namespace welm {

class WelmButton;
class WelmText;

class MeetNamesSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  explicit MeetNamesSettingsBody(QWidget* parent = nullptr);

  void apply(MeetNamesSettingsSnapshot snapshot);

  QCheckBox* enabledToggle() const { return enabled_; }
  WelmText* connectionText() const { return connection_; }
  WelmButton* reinstallButton() const { return reinstall_; }
  WelmButton* installPageButton() const { return installPage_; }
  QWidget* statusRow() const { return statusRow_; }
  WelmText* statusText() const { return status_; }

 private:
  MeetNamesSettingsSnapshot snapshot_;
  // No pointer here has an initialiser: the constructor must set each before an accessor is used.
  QCheckBox* enabled_;
  WelmText* connection_;
  WelmButton* reinstall_;
  WelmButton* installPage_;
  WelmText* status_;
  QWidget* statusRow_;
};

}  // namespace welm
