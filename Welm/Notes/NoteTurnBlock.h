#pragma once
// One turn of a transcript: the speaker and the time on a row, the text wrapped below, on the turn's
// own background. It places its labels itself instead of through two layouts and draws the time
// itself: a long note holds thousands of turns, and every relayout walks each of them.
#include <QFont>
#include <QSize>
#include <QString>

#include "Notes/NoteFill.h"

namespace welm {

class NoteLabel;

class NoteTurnBlock : public NoteFill {
  Q_OBJECT

 public:
  NoteTurnBlock(WelmColor fill, NoteLabel* speaker, const QString& time, const QFont& timeFont, NoteLabel* text,
                QWidget* parent = nullptr);

  const QString& time() const { return time_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int rowHeight() const;
  int rowWidth() const;
  void place();
  QRect timeArea() const;

  NoteLabel* speaker_;
  QString time_;
  QFont timeFont_;
  // As large as a label of the time would be.
  QSize timeSize_;
  NoteLabel* text_;
};

}  // namespace welm
