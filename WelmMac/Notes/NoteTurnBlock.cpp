#include "Notes/NoteTurnBlock.h"

#include <QEvent>
#include <algorithm>

#include "Notes/NoteLabel.h"

namespace welm {

namespace {

constexpr int kMargin = 10;
constexpr int kRowGap = 2;      // between the speaker's row and the text
constexpr int kSpeakerGap = 6;  // between the speaker and the time

}  // namespace

NoteTurnBlock::NoteTurnBlock(WelmColor fill, NoteLabel* speaker, NoteLabel* time, NoteLabel* text, QWidget* parent)
    : NoteFill(fill, 8, parent), speaker_(speaker), time_(time), text_(text) {
  for (QWidget* child : {static_cast<QWidget*>(speaker_), static_cast<QWidget*>(time_), static_cast<QWidget*>(text_)}) {
    child->setParent(this);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int NoteTurnBlock::rowHeight() const { return std::max(speaker_->sizeHint().height(), time_->sizeHint().height()); }

int NoteTurnBlock::rowWidth() const { return speaker_->sizeHint().width() + kSpeakerGap + time_->sizeHint().width(); }

int NoteTurnBlock::heightForWidth(int width) const {
  const int inner = std::max(0, width - 2 * kMargin);
  return kMargin + rowHeight() + kRowGap + text_->heightForWidth(inner) + kMargin;
}

QSize NoteTurnBlock::sizeHint() const {
  const int width = std::max(rowWidth(), text_->sizeHint().width()) + 2 * kMargin;
  return {width, heightForWidth(width)};
}

QSize NoteTurnBlock::minimumSizeHint() const {
  const int row = speaker_->minimumSizeHint().width() + kSpeakerGap + time_->minimumSizeHint().width();
  const QSize text = text_->minimumSizeHint();
  return {std::max(row, text.width()) + 2 * kMargin, kMargin + rowHeight() + kRowGap + text.height() + kMargin};
}

bool NoteTurnBlock::event(QEvent* event) {
  // A label changed its size (a rename, a new font): this turn's height may change with it.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
    return true;
  }
  return NoteFill::event(event);
}

void NoteTurnBlock::resizeEvent(QResizeEvent* event) {
  NoteFill::resizeEvent(event);
  place();
}

// The speaker keeps its whole width while the row has room and gives up what is missing (down to
// its ellipsis) when it has not; the time always keeps its own.
void NoteTurnBlock::place() {
  const int inner = std::max(0, width() - 2 * kMargin);
  const int row = rowHeight();
  const int timeWidth = time_->sizeHint().width();
  const int speakerWidth = std::max(speaker_->minimumSizeHint().width(),
                                    std::min(speaker_->sizeHint().width(), inner - kSpeakerGap - timeWidth));
  speaker_->setGeometry(kMargin, kMargin, speakerWidth, row);
  time_->setGeometry(kMargin + speakerWidth + kSpeakerGap, kMargin, timeWidth, row);
  const int top = kMargin + row + kRowGap;
  text_->setGeometry(kMargin, top, inner, std::max(0, height() - top - kMargin));
}

}  // namespace welm
