#pragma once
// One caption line of the panel: the speaker's prefix in a 30-wide column and the text, grey while
// the recognizer may still change it. Updated in place as the line changes.
#include <QWidget>

#include "KVZCore/Captions/CaptionLine.h"

namespace welm {

class NoteLabel;

class CaptionLineRow : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionLineRow(const kvz::CaptionLine& line, QWidget* parent = nullptr);

  void setLine(const kvz::CaptionLine& line);
  NoteLabel* prefix() const { return prefix_; }
  NoteLabel* text() const { return text_; }

 private:
  NoteLabel* prefix_;
  NoteLabel* text_;
};

}  // namespace welm
