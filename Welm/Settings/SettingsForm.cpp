/*
 * Builds the grouped row layout of settings pages out of plain Qt layouts. A subclass calls
 * addGroup() and addRow() in display order; each row lands in the group opened last, and the
 * static helpers make the texts, buttons and boxes that go into rows. The helpers return widgets
 * without a parent, so the caller owns them until a layout takes them in.
 */
#include "Settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmText.h"

namespace welm {

namespace {

constexpr int kPadding = 20;
constexpr int kGroupSpacing = 14;
constexpr int kRowSpacing = 10;
constexpr int kLabelGap = 16;
constexpr int kStackSpacing = 4;
// Labels share one column, so stacked contents start at the same place in every row.
constexpr int kLabelWidth = 84;

}  // namespace

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout_->setSpacing(kGroupSpacing);
  layout_->addStretch(1);
}

// The stretch stays the last layout item from construction on, so count() - 1 is its index: with
// two groups present count() is 3, and the new card goes in at 2 and pushes the stretch to 3.
void SettingsForm::addGroup() {
  group_ = new WelmCard();
  group_->contentLayout()->setSpacing(kRowSpacing);
  group_->contentLayout()->setContentsMargins(12, 10, 12, 10);
  // Before the closing stretch, which keeps short forms at the top.
  layout_->insertWidget(layout_->count() - 1, group_);
}

// Returns the whole row, not `content`, so hiding the result hides the label too.
QWidget* SettingsForm::addRow(const QString& label, QWidget* content) { return addRow(labelled(plain(label), content)); }

QWidget* SettingsForm::labelled(QWidget* label, QWidget* content) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kLabelGap);
  // Fixed keeps the label at its size hint, and the minimum raises short ones to 84: a hint of 50
  // becomes 84, while one of 100 stays 100 and moves that row's content further right.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  label->setMinimumWidth(kLabelWidth);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  layout->addWidget(content, 1);
  return row;
}

QWidget* SettingsForm::addRow(QWidget* content) {
  // Rows added before any addGroup() open the first group themselves.
  if (!group_) addGroup();
  group_->contentLayout()->addWidget(content);
  return content;
}

WelmText* SettingsForm::caption(const QString& text, WelmColor colour) {
  auto* caption = new WelmText(text, WelmFont::settingsCaption(), colour);
  caption->setWraps(true);
  return caption;
}

WelmText* SettingsForm::secondary(const QString& text, bool wraps) {
  auto* label = new WelmText(text, WelmFont::body(), WelmColor::inkSecondary());
  label->setWraps(wraps);
  return label;
}

WelmText* SettingsForm::plain(const QString& text) { return new WelmText(text, WelmFont::body(), WelmColor::ink()); }

QCheckBox* SettingsForm::toggle(const QString& text) {
  auto* toggle = new QCheckBox(text);
  toggle->setFont(WelmFont::body());
  return toggle;
}

WelmButton* SettingsForm::button(const QString& title) {
  // Created on the first call and shared by every button made here.
  static const auto style = std::make_shared<const WelmSecondaryButtonStyle>(true);
  return new WelmButton(WelmButtonLabel{title}, style);
}

QWidget* SettingsForm::line(std::initializer_list<QWidget*> items, int spacing) {
  auto* box = new QWidget();
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  // A negative value keeps the style's own spacing, unlike column(), which falls back to
  // kStackSpacing.
  if (spacing >= 0) layout->setSpacing(spacing);
  layout->addStretch(1);
  for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignVCenter);
  return box;
}

QWidget* SettingsForm::column(std::initializer_list<QWidget*> items, int spacing) {
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing >= 0 ? spacing : kStackSpacing);
  for (QWidget* item : items) {
    // Wrapping texts take the row's width; everything else hugs its content at the leading edge.
    if (item->hasHeightForWidth())
      layout->addWidget(item);
    else
      layout->addWidget(item, 0, Qt::AlignLeft);
  }
  return box;
}

}  // namespace welm
