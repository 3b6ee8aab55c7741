#pragma once
// One caption line of the panel: the speaker's prefix in a 30-wide column and the text, grey while
// the recognizer may still change it. A text longer than maxRows rows at the row's text width
// shows its newest words after "…"; the accessible name keeps the whole line. Updated in place as
// the line changes.
#include <QWidget>

#include "KVZCore/Captions/CaptionLine.h"

namespace welm {

class NoteLabel;

class CaptionLineRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int prefixWidth = 30;
  static constexpr int spacing = 6;
  static constexpr int maxRows = 3;

  // `width` is the row's width in the panel.
  CaptionLineRow(const kvz::CaptionLine& line, int width, QWidget* parent = nullptr);

  void setLine(const kvz::CaptionLine& line);
  NoteLabel* prefix() const { return prefix_; }
  NoteLabel* text() const { return text_; }

 private:
  int textWidth_;
  NoteLabel* prefix_;
  NoteLabel* text_;
};

}  // namespace welm
