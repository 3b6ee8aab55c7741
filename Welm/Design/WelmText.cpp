#include "Design/WelmText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace welm {

namespace {

// Lays `text` out in lines of `width`, `extra` points further apart than the font's own line
// spacing, at most `maxLines` of them (0: all); returns the height. `cut` tells whether text was
// left over.
qreal layOut(QTextLayout& layout, qreal width, Qt::Alignment alignment, qreal extra, int maxLines = 0,
             bool* cut = nullptr) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(layout.font());
  qreal y = 0;
  int lines = 0;
  bool left = false;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    if (maxLines > 0 && lines == maxLines) {
      left = true;
      break;
    }
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += metrics.lineSpacing() + extra;
    ++lines;
  }
  layout.endLayout();
  if (cut) *cut = left;
  return y;
}

}  // namespace

WelmText::WelmText(QString text, QFont font, WelmColor colour, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(colour) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void WelmText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  changed();
}

void WelmText::setTextFont(const QFont& font) {
  font_ = font;
  changed();
}

void WelmText::setColour(WelmColor colour) {
  colour_ = colour;
  update();
}

void WelmText::setWraps(bool wraps) {
  wraps_ = wraps;
  QSizePolicy policy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  policy.setHeightForWidth(wraps);
  setSizePolicy(policy);
  changed();
}

void WelmText::setElide(Qt::TextElideMode elide) {
  elide_ = elide;
  changed();
}

void WelmText::setLineSpacing(double extra) {
  lineSpacing_ = extra;
  changed();
}

void WelmText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void WelmText::setMaxLines(int lines) {
  maxLines_ = std::max(0, lines);
  changed();
}

bool WelmText::isCut() const {
  if (text_.isEmpty()) return false;
  if (!wraps_) return elide_ != Qt::ElideNone && naturalWidth() > width();
  if (maxLines_ == 0) return false;
  QTextLayout layout(text_, font_);
  bool cut = false;
  layOut(layout, std::max(1, width()), alignment_, lineSpacing_, maxLines_, &cut);
  return cut;
}

void WelmText::updateToolTip() {
  // Only a text that can be cut says its whole self; others keep what a caller set.
  if (maxLines_ == 0) return;
  const QString tip = isCut() ? text_ : QString();
  if (toolTip() != tip) setToolTip(tip);
}

void WelmText::changed() {
  updateGeometry();
  update();
  updateToolTip();
}

void WelmText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateToolTip();
}

int WelmText::naturalWidth() const {
  return static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
}

QSize WelmText::sizeHint() const {
  const QFontMetricsF metrics(font_);
  const int oneLine = static_cast<int>(std::ceil(metrics.height()));
  if (!wraps_) return {naturalWidth(), oneLine};
  // A wrapping text prefers a readable measure and gets its height for the width it is given.
  const int width = std::min(naturalWidth(), 272);
  return {width, heightForWidth(width)};
}

QSize WelmText::minimumSizeHint() const {
  const QFontMetricsF metrics(font_);
  const int oneLine = static_cast<int>(std::ceil(metrics.height()));
  if (wraps_) return {std::min(naturalWidth(), static_cast<int>(std::ceil(metrics.averageCharWidth() * 4))), oneLine};
  if (elide_ == Qt::ElideNone) return {naturalWidth(), oneLine};
  return {std::min(naturalWidth(), static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")) * 3))), oneLine};
}

int WelmText::heightForWidth(int width) const {
  if (!wraps_) return sizeHint().height();
  if (text_.isEmpty()) return static_cast<int>(std::ceil(QFontMetricsF(font_).height()));
  QTextLayout layout(text_, font_);
  const qreal lines = layOut(layout, std::max(1, width), alignment_, lineSpacing_, maxLines_);
  // The last line keeps the font's full height, not its line spacing.
  const QFontMetricsF metrics(font_);
  return static_cast<int>(std::ceil(lines - metrics.lineSpacing() - lineSpacing_ + metrics.height()));
}

int WelmText::firstBaseline() const { return static_cast<int>(std::ceil(QFontMetricsF(font_).ascent())); }

void WelmText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font_);
  painter.setPen(colour_.resolve());
  if (wraps_) {
    QTextLayout layout(text_, font_);
    bool cut = false;
    layOut(layout, width(), alignment_, lineSpacing_, maxLines_, &cut);
    if (!cut) {
      layout.draw(&painter, QPointF(0, 0));
      return;
    }
    // Every line but the last as laid out; the last one holds the rest of the text, elided.
    // The layout also holds the line that did not fit, never placed: it is not drawn.
    const int count = std::min(layout.lineCount(), maxLines_);
    for (int i = 0; i + 1 < count; ++i) layout.lineAt(i).draw(&painter, QPointF(0, 0));
    const QTextLine last = layout.lineAt(count - 1);
    QString rest = text_.mid(last.textStart());
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = QFontMetricsF(font_).elidedText(rest, Qt::ElideRight, width());
    const QRectF line(0, last.y(), width(), last.height());
    painter.drawText(line, static_cast<int>(alignment_ | Qt::AlignTop) | Qt::TextSingleLine, shown);
    return;
  }
  const QFontMetricsF metrics(font_);
  const QString shown = elide_ == Qt::ElideNone ? text_ : metrics.elidedText(text_, elide_, width());
  // Plain text: drawText with a string never reads markup.
  painter.drawText(QRectF(rect()), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

}  // namespace welm
