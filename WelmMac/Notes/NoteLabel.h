#pragma once
// A label of the note windows: plain text only (outside text is never read as markup and links are
// never opened), a design font and a design colour that follows the appearance.
#include <QLabel>

#include "Design/WelmColor.h"

namespace welm {

class NoteLabel : public QLabel {
  Q_OBJECT

 public:
  NoteLabel(const QString& text, const QFont& font, WelmColor colour, QWidget* parent = nullptr);

  void setColour(WelmColor colour);
  // Wraps onto as many lines as it needs.
  void setWrapping(bool wraps);
  // The user can select and copy the text.
  void setSelectable(bool selectable);
  // Sets the text only when it differs, so a selection survives a republish of the same text.
  void setTextIfChanged(const QString& text);

  // A wrapping label is as high as its text needs at the width it gets, and offers its one-line
  // width as its hint.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 private:
  void recolour();

  WelmColor colour_;
};

}  // namespace welm
