#pragma once
// One turn of a transcript: the speaker and the time on a row, the text wrapped below, on the turn's
// own background. It places its three labels itself instead of through two layouts: a long note
// holds thousands of turns, and every relayout walks each of them.
#include <QSize>

#include "Notes/NoteFill.h"

namespace welm {

class NoteLabel;

class NoteTurnBlock : public NoteFill {
  Q_OBJECT

 public:
  NoteTurnBlock(WelmColor fill, NoteLabel* speaker, NoteLabel* time, NoteLabel* text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int rowHeight() const;
  int rowWidth() const;
  void place();

  NoteLabel* speaker_;
  NoteLabel* time_;
  NoteLabel* text_;
};

}  // namespace welm
