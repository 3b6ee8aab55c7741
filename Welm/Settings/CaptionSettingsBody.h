#pragma once
// The captions tab's form, drawn only from its snapshot and updated in place. Snapshots are applied
// with the widgets' signals blocked and the actions hang on user-only signals (the switch's
// clicked, the picker's activated, the button's clicked), so a redraw never runs an action.
#include <QString>

#include <string>
#include <vector>

#include "Settings/CaptionSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QProgressBar;

namespace welm {

class WelmButton;
class WelmText;

class CaptionSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  static constexpr int kPickerMaxWidth = 240;
  static constexpr int kProgressWidth = 120;

  explicit CaptionSettingsBody(QWidget* parent = nullptr);

  void apply(CaptionSettingsSnapshot snapshot);
  const CaptionSettingsSnapshot& snapshot() const { return snapshot_; }

  QCheckBox* enabledToggle() const { return enabled_; }
  QComboBox* picker() const { return picker_; }
  // The model row: the progress line, the needed text with its button, or the ready text; the
  // failure below whichever shows.
  QWidget* progressLine() const { return progressLine_; }
  QProgressBar* progressBar() const { return progress_; }
  WelmText* progressText() const { return progressText_; }
  WelmText* neededText() const { return neededText_; }
  WelmButton* downloadButton() const { return download_; }
  WelmText* readyText() const { return ready_; }
  WelmText* failureText() const { return failure_; }
  WelmText* unsupportedText() const { return unsupported_; }

 private:
  void applyPicker();
  void picked(int index);

  CaptionSettingsSnapshot snapshot_;
  // The identifiers of the picker's entries, in their order.
  std::vector<std::string> entries_;
  QCheckBox* enabled_;
  QComboBox* picker_;
  QProgressBar* progress_;
  WelmText* progressText_;
  QWidget* progressLine_;
  WelmText* neededText_;
  WelmButton* download_;
  WelmText* ready_;
  WelmText* failure_;
  WelmText* unsupported_;
};

}  // namespace welm
