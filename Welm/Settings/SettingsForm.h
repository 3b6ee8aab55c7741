#pragma once
// The layout every settings tab shares: rows in rounded groups, each a fixed label on the leading
// side and its content on the trailing side, or one full-width item (a toggle with its own label,
// a caption). Captions are the settings caption font in the secondary colour and wrap onto as many
// lines as they need. Rows are built once; a body shows or hides the conditional ones.
#include <QString>
#include <QWidget>

#include <initializer_list>

#include "Design/WelmColor.h"

class QCheckBox;
class QVBoxLayout;

namespace welm {

class WelmButton;
class WelmCard;
class WelmText;

class SettingsForm : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  // Starts a new group; the rows added next go into it.
  void addGroup();
  // A labelled row; the returned row can be hidden and shown.
  QWidget* addRow(const QString& label, QWidget* content);
  // A row that is its content alone, at full width.
  QWidget* addRow(QWidget* content);

  // A labelled row not yet placed, for lists that a body fills itself.
  static QWidget* labelled(QWidget* label, QWidget* content);
  // An explanatory caption, wrapping.
  static WelmText* caption(const QString& text, WelmColor colour = WelmColor::inkSecondary());
  // Body text in the secondary colour; `wraps` for long texts.
  static WelmText* secondary(const QString& text, bool wraps = false);
  // Body text in the ink colour.
  static WelmText* plain(const QString& text);
  static QCheckBox* toggle(const QString& text);
  static WelmButton* button(const QString& title);
  // Items side by side, centred vertically, pushed to the trailing edge; spacing -1 is the default.
  static QWidget* line(std::initializer_list<QWidget*> items, int spacing = -1);
  // Items above one another, leading-aligned, 4 points apart unless a spacing is given.
  static QWidget* column(std::initializer_list<QWidget*> items, int spacing = -1);

 private:
  QVBoxLayout* layout_;
  WelmCard* group_ = nullptr;
};

}  // namespace welm
