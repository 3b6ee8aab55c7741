#pragma once
// The Upload tab's form, drawn only from its snapshot. The list's rows are reused in place; only
// a change in their number adds or removes rows.
#include <vector>

#include "Settings/SettingsForm.h"
#include "Settings/UploadSettingsSnapshot.h"

class QVBoxLayout;

namespace welm {

class WelmButton;
class WelmText;

class UploadSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  struct RowWidgets {
    QWidget* row;
    WelmText* title;
    WelmButton* retry;
    WelmButton* discard;
  };

  explicit UploadSettingsBody(QWidget* parent = nullptr);

  void apply(UploadSettingsSnapshot snapshot);

  const std::vector<RowWidgets>& rows() const { return rows_; }
  QWidget* listCaption() const { return listCaption_; }
  WelmText* listCaptionText() const { return listCaptionText_; }
  QWidget* emptyState() const { return empty_; }
  QWidget* statusRow() const { return status_; }
  WelmText* statusText() const { return statusText_; }

 private:
  RowWidgets makeRow(std::size_t index);

  UploadSettingsSnapshot snapshot_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  std::vector<RowWidgets> rows_;
  QWidget* listCaption_;
  WelmText* listCaptionText_;
  QWidget* empty_;
  QWidget* status_;
  WelmText* statusText_;
};

}  // namespace welm
