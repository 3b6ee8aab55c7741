#include "Notes/NoteTurnBlock.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "Design/WelmAppearance.h"
#include "Notes/NoteLabel.h"

namespace welm {

namespace {

constexpr int kMargin = 10;
constexpr int kRowGap = 2;      // between the speaker's row and the text
constexpr int kSpeakerGap = 6;  // between the speaker and the time
constexpr int kTimeAlignment = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;

// The size a label gives a time. Its digits take equal advances, so times of one shape ("0:00:00")
// measure alike: one label per shape and font, not one per turn.
QSize timeLabelSize(const QString& time, const QFont& font) {
  static QHash<QString, QSize> sizes;
  QString shape = time;
  for (QChar& c : shape) {
    if (c.isDigit()) c = QLatin1Char('0');
  }
  const QString key = font.key() + QLatin1Char('|') + shape;
  const auto found = sizes.constFind(key);
  if (found != sizes.constEnd()) return *found;
  NoteLabel probe(time, font, WelmColor::inkSecondary());
  return *sizes.insert(key, probe.sizeHint());
}

}  // namespace

NoteTurnBlock::NoteTurnBlock(WelmColor fill, NoteLabel* speaker, const QString& time, const QFont& timeFont,
                             NoteLabel* text, QWidget* parent)
    : NoteFill(fill, 8, parent),
      speaker_(speaker),
      time_(time),
      timeFont_(timeFont),
      timeSize_(timeLabelSize(time, timeFont)),
      text_(text) {
  speaker_->setParent(this);
  text_->setParent(this);
  // The time is drawn, not a label: screen readers get it as the turn's name.
  setAccessibleName(time_);
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, qOverload<>(&QWidget::update));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int NoteTurnBlock::rowHeight() const { return std::max(speaker_->sizeHint().height(), timeSize_.height()); }

int NoteTurnBlock::rowWidth() const { return speaker_->sizeHint().width() + kSpeakerGap + timeSize_.width(); }

int NoteTurnBlock::heightForWidth(int width) const {
  const int inner = std::max(0, width - 2 * kMargin);
  return kMargin + rowHeight() + kRowGap + text_->heightForWidth(inner) + kMargin;
}

QSize NoteTurnBlock::sizeHint() const {
  const int width = std::max(rowWidth(), text_->sizeHint().width()) + 2 * kMargin;
  return {width, heightForWidth(width)};
}

QSize NoteTurnBlock::minimumSizeHint() const {
  const int row = speaker_->minimumSizeHint().width() + kSpeakerGap + timeSize_.width();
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
  const int speakerWidth = std::max(speaker_->minimumSizeHint().width(),
                                    std::min(speaker_->sizeHint().width(), inner - kSpeakerGap - timeSize_.width()));
  speaker_->setGeometry(kMargin, kMargin, speakerWidth, row);
  const int top = kMargin + row + kRowGap;
  text_->setGeometry(kMargin, top, inner, std::max(0, height() - top - kMargin));
  update();
}

QRect NoteTurnBlock::timeArea() const {
  return {speaker_->geometry().right() + 1 + kSpeakerGap, kMargin, timeSize_.width(), rowHeight()};
}

// Drawn as a label draws its text, so a turn looks as it did with one.
void NoteTurnBlock::paintEvent(QPaintEvent* event) {
  NoteFill::paintEvent(event);
  QPainter painter(this);
  painter.setFont(timeFont_);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, WelmColor::inkSecondary().resolve());
  style()->drawItemText(&painter, timeArea(), kTimeAlignment, palette, isEnabled(), time_, QPalette::WindowText);
}

}  // namespace welm
