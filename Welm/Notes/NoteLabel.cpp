#include "Notes/NoteLabel.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Design/WelmAppearance.h"

namespace welm {

namespace {

// Words break where they may, and a run longer than the line (a long link, Hangul written
// without spaces) breaks anywhere rather than running out of the label. QLabel's own word wrap
// never breaks inside a word.
QTextOption wrapOption(Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Line breaks in the text end lines, as QLabel shows them.
QString laidOutText(QString text) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

// Lays `layout` out in lines of `width`; returns the height.
int layOut(QTextLayout& layout, int width, Qt::Alignment alignment) {
  layout.setTextOption(wrapOption(alignment));
  const QFontMetricsF metrics(layout.font());
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

}  // namespace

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
  if (!(alignment() & Qt::AlignVertical_Mask) || (alignment() & Qt::AlignVCenter)) {
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  }
}

void NoteLabel::setEliding(bool elides) {
  if (eliding_ == elides) return;
  eliding_ = elides;
  if (elides) setWordWrap(false);
  updateGeometry();
  update();
}

bool NoteLabel::elided() const { return eliding_ && textWidth() > contentsRect().width() - 2 * margin(); }

void NoteLabel::forgetMeasures() const {
  measuredText_ = text();
  textWidth_ = -1;
  unbrokenHeight_ = -1;
  measures_.fill(Measure{});
}

int NoteLabel::textWidth() const {
  if (measuredText_ != text()) forgetMeasures();
  if (textWidth_ < 0) textWidth_ = QFontMetrics(font()).horizontalAdvance(text());
  return textWidth_;
}

int NoteLabel::textHeight(int inner) const {
  // A text narrower than the room breaks nowhere: its height is the same at every such width, so
  // most turns of a transcript are laid out once, not once per width a layout tries. One pixel
  // spare covers the rounding of the measured width.
  if (textWidth() + 1 < inner) {
    if (unbrokenHeight_ < 0) {
      QTextLayout layout(laidOutText(text()), font());
      unbrokenHeight_ = layOut(layout, 1 << 20, Qt::AlignLeft | Qt::AlignTop);
    }
    return unbrokenHeight_;
  }
  // Measured as it is drawn (paintWrapped).
  QTextLayout layout(laidOutText(text()), font());
  return layOut(layout, inner, Qt::AlignLeft | Qt::AlignTop);
}

QSize NoteLabel::sizeHint() const {
  if (!wordWrap()) return QLabel::sizeHint();
  const QMargins m = contentsMargins();
  const int natural = textWidth() + m.left() + m.right() + 2 * margin() + 2;
  const int width = std::min(natural, 480);
  return {width, heightForWidth(width)};
}

QSize NoteLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  if (eliding_) {
    const QSize full = QLabel::minimumSizeHint();
    const int ellipsis = QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) + m.left() + m.right() + 2 * margin();
    return {std::min(full.width(), ellipsis), full.height()};
  }
  if (!wordWrap()) return QLabel::minimumSizeHint();
  return {std::min(sizeHint().width(), 40), QFontMetrics(font()).height() + m.top() + m.bottom() + 2 * margin()};
}

int NoteLabel::heightForWidth(int width) const {
  if (!wordWrap()) return QLabel::heightForWidth(width);
  if (measuredText_ != text()) forgetMeasures();
  for (const Measure& measure : measures_) {
    if (measure.width == width) return measure.height;
  }
  const QMargins m = contentsMargins();
  const int inner = std::max(1, width - m.left() - m.right() - 2 * margin());
  const int height = textHeight(inner) + m.top() + m.bottom() + 2 * margin();
  measures_[nextMeasure_] = Measure{width, height};
  nextMeasure_ = (nextMeasure_ + 1) % measures_.size();
  return height;
}

bool NoteLabel::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::FocusIn:
    case QEvent::ContextMenu:
      makeSelectableNow();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A press that came without the pointer entering first: take the focus a click gives a
      // selectable label, so the copy keys reach it.
      if (makeSelectableNow()) setFocus(Qt::MouseFocusReason);
      break;
    default:
      break;
  }
  if (event->type() == QEvent::ToolTip && eliding_ && toolTip().isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (elided()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QLabel::event(event);
}

void NoteLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) forgetMeasures();
  QLabel::changeEvent(event);
}

void NoteLabel::paintEvent(QPaintEvent* event) {
  if (wordWrap() && !eliding_) {
    paintWrapped(event);
    return;
  }
  if (!elided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, area.width());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                        shown, foregroundRole());
}

void NoteLabel::paintWrapped(QPaintEvent* event) {
  if (textInteractionFlags() != Qt::NoTextInteraction) {
    // Selectable: the label's text document draws (and selects). QLabel sets that document to
    // break at words only whenever it lays the text out anew; it gets the anywhere fallback back.
    if (auto* document = findChild<QTextDocument*>()) {
      QTextOption option = document->defaultTextOption();
      if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document->setDefaultTextOption(option);
      }
    }
    QLabel::paintEvent(event);
    if (auto* document = findChild<QTextDocument*>()) {
      if (document->defaultTextOption().wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) update();
    }
    return;
  }
  QPainter painter(this);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  QTextLayout layout(laidOutText(text()), font());
  layOut(layout, area.width(), QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  layout.draw(&painter, area.topLeft());
}

void NoteLabel::setSelectable(bool selectable) {
  selectable_ = selectable;
  // No focus policy before then either: Qt makes the document for any label that can take focus.
  if (!selectable) setTextInteractionFlags(Qt::NoTextInteraction);
}

bool NoteLabel::makeSelectableNow() {
  // Flags set directly by a caller stand as they are.
  if (!selectable_ || textInteractionFlags() != Qt::NoTextInteraction) return false;
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return true;
}

void NoteLabel::setTextIfChanged(const QString& text) {
  if (this->text() != text) setText(text);
}

void NoteLabel::recolour() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, colour_.resolve());
  palette.setColor(QPalette::Text, colour_.resolve());
  setPalette(palette);
}

}  // namespace welm
