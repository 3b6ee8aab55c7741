/*
 * Draws one line per permission, with an icon, status, fix button and detail. The rows are made
 * once and matched to the snapshot's rows by index, so both must keep the same order and length.
 */
#include "Settings/PermissionSettingsBody.h"

#include "Design/WelmButton.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"

namespace welm {

PermissionSettingsBody::PermissionSettingsBody(QWidget* parent) : SettingsForm(parent) {
  addGroup();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    RowWidgets& row = rows_[i];
    row.label = plain(QString());
    row.symbol = new WelmSymbol(QStringLiteral("circle.dashed"), 14, WelmColor::inkSecondary());
    row.status = secondary(QString());
    row.button = button(QString());
    row.detail = caption(QString());
    auto* states = line({row.symbol, row.status, row.button}, 6);
    addRow(labelled(row.label, column({states, row.detail})));
    // Captures the index, not the fix, so a click acts on whatever the row shows at that moment.
    connect(row.button, &WelmButton::clicked, this, [this, i] {
      if (const auto run = snapshot_.onFix) run(snapshot_.rows[i].fixIt);
    });
  }
  apply({});
}

void PermissionSettingsBody::apply(PermissionSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const PermissionSettingsSnapshot::Row& from = snapshot_.rows[i];
    RowWidgets& row = rows_[i];
    row.label->setText(from.label);
    // An empty name keeps the icon shown before, at first the dashed circle; the tint still
    // changes.
    if (!from.symbol.isEmpty()) row.symbol->setName(from.symbol);
    row.symbol->setTint(from.symbolColour);
    row.status->setText(from.status);
    row.button->setLabel(WelmButtonLabel{from.action});
    // No settings program to open: no button that would do nothing.
    row.button->setVisible(!from.action.isEmpty());
    row.detail->setText(from.detail);
  }
}

}  // namespace welm
