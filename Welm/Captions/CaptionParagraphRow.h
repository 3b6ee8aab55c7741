#pragma once
// One cleaned paragraph: a 2-wide bar in the speaker's colour, the speaker's prefix with the
// on-device badge when the computer cleaned it, and the text, selectable. Updated in place.
#include <QWidget>

#include "KVZCore/Captions/CleanedParagraph.h"

namespace welm {

class CaptionOnDeviceBadge;
class NoteLabel;

class CaptionParagraphRow : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionParagraphRow(const kvz::CleanedParagraph& paragraph, QWidget* parent = nullptr);

  void setParagraph(const kvz::CleanedParagraph& paragraph);
  NoteLabel* text() const { return text_; }
  CaptionOnDeviceBadge* badge() const { return badge_; }

 private:
  class Bar;

  Bar* bar_;
  NoteLabel* prefix_;
  CaptionOnDeviceBadge* badge_;
  NoteLabel* text_;
};

}  // namespace welm
