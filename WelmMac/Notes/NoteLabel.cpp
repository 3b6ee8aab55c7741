/*
 * A plain-text label that computes its own size when it wraps. heightForWidth() measures the text
 * at a given width, and sizeHint() builds on it, so a layout gets matching widths and heights.
 * Without wrapping, all three size methods fall back to QLabel. The colour is resolved again
 * whenever the appearance changes.
 */
#include "Notes/NoteLabel.h"

#include <QFontMetrics>
#include <algorithm>

#include "Design/WelmAppearance.h"

namespace welm {

NoteLabel::NoteLabel(const QString& text, const QFont& font, WelmColor colour, QWidget* parent)
    : QLabel(parent), colour_(colour) {
  setTextFormat(Qt::PlainText);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFont(font);
  setText(text);
  recolour();
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, &NoteLabel::recolour);
}

void NoteLabel::setColour(WelmColor colour) {
  if (colour_ == colour) return;
  colour_ = colour;
  recolour();
}

void NoteLabel::setWrapping(bool wraps) {
  setWordWrap(wraps);
  if (!wraps) return;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Centred text would drift down in a label taller than its text, so it moves to the top. The
  // horizontal part stays, as does an explicit bottom alignment.
  if (!(alignment() & Qt::AlignVertical_Mask) || (alignment() & Qt::AlignVCenter)) {
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  }
}

QSize NoteLabel::sizeHint() const {
  if (!wordWrap()) return QLabel::sizeHint();
  const QMargins m = contentsMargins();
  // The 2 extra pixels keep rounding from wrapping a text that just fits its line.
  const int natural = QFontMetrics(font()).horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 2;
  // A text 700 pixels wide asks for 480 and the height it needs there; one of 200 keeps its 200.
  const int width = std::min(natural, 480);
  return {width, heightForWidth(width)};
}

QSize NoteLabel::minimumSizeHint() const {
  if (!wordWrap()) return QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  // Lets a layout squeeze the label to 40 pixels, or less for a shorter text, and one line of
  // height.
  return {std::min(sizeHint().width(), 40), QFontMetrics(font()).height() + m.top() + m.bottom() + 2 * margin()};
}

int NoteLabel::heightForWidth(int width) const {
  if (!wordWrap()) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  // Margins may exceed a very small width; at least one pixel remains to measure in.
  const int inner = std::max(1, width - m.left() - m.right() - 2 * margin());
  // The rectangle is about a million pixels high, so only the width limits the text.
  const QRect needed = QFontMetrics(font()).boundingRect(QRect(0, 0, inner, 1 << 20),
                                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
  return needed.height() + m.top() + m.bottom() + 2 * margin();
}

void NoteLabel::setSelectable(bool selectable) {
  setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                     : Qt::NoTextInteraction);
}

void NoteLabel::setTextIfChanged(const QString& text) {
  if (this->text() != text) setText(text);
}

void NoteLabel::recolour() {
  // Changes a copy of the current palette, so its other roles stay as they are.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, colour_.resolve());
  palette.setColor(QPalette::Text, colour_.resolve());
  setPalette(palette);
}

}  // namespace welm
