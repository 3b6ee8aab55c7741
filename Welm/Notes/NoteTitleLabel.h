#pragma once
// A plain-text title of at most `maxLines` lines, cut at the end of the last one with an ellipsis.
// The note header and the list rows share it. text() is always the whole title.
#include <QStringList>

#include "Notes/NoteLabel.h"

namespace welm {

class NoteTitleLabel : public NoteLabel {
  Q_OBJECT

 public:
  NoteTitleLabel(const QString& text, const QFont& font, WelmColor colour, int maxLines, QWidget* parent = nullptr);

  // The lines shown for `width`: wrapped at word boundaries where possible, the last one elided.
  static QStringList lines(const QString& text, const QFont& font, double width, int maxLines);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int maxLines_;
};

}  // namespace welm
