#pragma once
// A label of the note windows: plain text only (outside text is never read as markup and links are
// never opened), a design font and a design colour that follows the appearance.
#include <QLabel>
#include <array>

#include "Design/WelmColor.h"

namespace welm {

class NoteLabel : public QLabel {
  Q_OBJECT

 public:
  NoteLabel(const QString& text, const QFont& font, WelmColor colour, QWidget* parent = nullptr);

  void setColour(WelmColor colour);
  // Wraps onto as many lines as it needs.
  void setWrapping(bool wraps);
  // Stays on one line and, when narrower than its text, ends in an ellipsis and shows the whole
  // text as its tooltip; it never makes its row wider than the room it gets.
  void setEliding(bool elides);
  bool elided() const;
  // The user can select and copy the text. Qt's selection machinery (a whole text document per
  // label) is made only when the pointer first comes over the text, on a press or on focus: a long
  // transcript holds thousands of selectable texts and the user touches a few.
  void setSelectable(bool selectable);
  // Sets the text only when it differs, so a selection survives a republish of the same text.
  void setTextIfChanged(const QString& text);

  // A wrapping label is as high as its text needs at the width it gets, and offers its one-line
  // width as its hint.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A wrapped text laid out once per width: layouts ask every label again whenever anything above
  // them changes, and a long note holds thousands of labels.
  struct Measure {
    int width = -1;
    int height = 0;
  };
  void recolour();
  // A wrapping label's text, breaking anywhere inside a run longer than the line.
  void paintWrapped(QPaintEvent* event);
  // True when this call made it selectable.
  bool makeSelectableNow();
  int textWidth() const;
  // The wrapped text's height in `inner` pixels of width.
  int textHeight(int inner) const;
  void forgetMeasures() const;

  WelmColor colour_;
  bool eliding_ = false;
  bool selectable_ = false;
  mutable QString measuredText_;
  mutable int textWidth_ = -1;
  mutable int unbrokenHeight_ = -1;
  mutable std::array<Measure, 6> measures_{};
  mutable std::size_t nextMeasure_ = 0;
};

}  // namespace welm
