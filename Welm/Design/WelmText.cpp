#include "Design/WelmText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace welm {

namespace {

// Lays `text` out in lines of `width`, `extra` points further apart than the font's own line
// spacing; returns the height.
qreal layOut(QTextLayout& layout, qreal width, Qt::Alignment alignment, qreal extra) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(layout.font());
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += metrics.lineSpacing() + extra;
  }
  layout.endLayout();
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

void WelmText::changed() {
  updateGeometry();
  update();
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
  const qreal lines = layOut(layout, std::max(1, width), alignment_, lineSpacing_);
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
    layOut(layout, width(), alignment_, lineSpacing_);
    layout.draw(&painter, QPointF(0, 0));
    return;
  }
  const QFontMetricsF metrics(font_);
  const QString shown = elide_ == Qt::ElideNone ? text_ : metrics.elidedText(text_, elide_, width());
  // Plain text: drawText with a string never reads markup.
  painter.drawText(QRectF(rect()), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

}  // namespace welm
