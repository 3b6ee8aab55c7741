/*
 * Declares a form that makes its widgets once and redraws them from the snapshot passed to
 * apply(), which it keeps for later clicks.
 */
#pragma once
// The General tab's form, drawn only from its snapshot and updated in place.
#include "Settings/GeneralSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

class QCheckBox;

namespace welm {

class WelmButton;
class WelmText;

class GeneralSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  explicit GeneralSettingsBody(QWidget* parent = nullptr);

  void apply(GeneralSettingsSnapshot snapshot);

  QCheckBox* launchToggle() const { return launchToggle_; }
  WelmText* problemText() const { return problemText_; }
  QWidget* recoveryRow() const { return recoveryRow_; }
  WelmText* recoveryText() const { return recoveryText_; }
  WelmButton* openRecordingsButton() const { return openRecordings_; }
  WelmButton* onboardingButton() const { return onboarding_; }
  WelmText* versionText() const { return versionText_; }
  WelmButton* updateButton() const { return update_; }

 private:
  // Clicks read their handlers from here at click time, so a new snapshot takes effect without
  // reconnecting anything.
  GeneralSettingsSnapshot snapshot_;
  QCheckBox* launchToggle_;
  WelmText* problemText_;
  // The whole labelled row around recoveryText_, kept so that label and text can be hidden
  // together. The constructor sets it before its first apply().
  QWidget* recoveryRow_;
  WelmText* recoveryText_;
  WelmButton* openRecordings_;
  WelmButton* onboarding_;
  WelmText* versionText_;
  WelmButton* update_;
};

}  // namespace welm
