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

  // What to do when others could replace the program: one sentence naming the chmod command for
  // `paths`, each quoted for the shell where it needs that.
  static QString permissionSentence(const std::vector<QString>& paths);

  QCheckBox* enabledToggle() const { return enabled_; }
  WelmText* connectionText() const { return connection_; }
  WelmButton* reinstallButton() const { return reinstall_; }
  WelmButton* installPageButton() const { return installPage_; }
  QWidget* statusRow() const { return statusRow_; }
  WelmText* statusText() const { return status_; }
  WelmText* permissionText() const { return permission_; }
  WelmText* browserText() const { return browser_; }

 private:
  MeetNamesSettingsSnapshot snapshot_;
  QCheckBox* enabled_;
  WelmText* connection_;
  WelmButton* reinstall_;
  WelmButton* installPage_;
  WelmText* permission_;
  WelmText* browser_;
  WelmText* status_;
  QWidget* statusRow_;
};

}  // namespace welm
