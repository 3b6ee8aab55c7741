#pragma once
// The Permissions tab's form, drawn only from its snapshot and updated in place.
#include <array>

#include "Settings/PermissionSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

namespace welm {

class WelmButton;
class WelmSymbol;
class WelmText;

class PermissionSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  struct RowWidgets {
    WelmText* label;
    WelmSymbol* symbol;
    WelmText* status;
    WelmButton* button;
    WelmText* detail;
  };

  explicit PermissionSettingsBody(QWidget* parent = nullptr);

  void apply(PermissionSettingsSnapshot snapshot);

  const std::array<RowWidgets, 4>& rows() const { return rows_; }

 private:
  PermissionSettingsSnapshot snapshot_;
  std::array<RowWidgets, 4> rows_{};
};

}  // namespace welm
