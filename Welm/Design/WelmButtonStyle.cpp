/*
 * Shared helpers for concrete button styles: measuring a label, painting it centred and building a
 * rounded outline. Painting reuses the measured width, so both must agree on symbol size and
 * spacing.
 */
#include "Design/WelmButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "Design/WelmSymbol.h"

namespace welm {

double WelmButtonStyle::labelWidth(const WelmButtonLabel& label, const QFont& font) {
  double width = QFontMetricsF(font).horizontalAdvance(label.title);
  // Spacing counts only between two parts: a 12-point symbol adds 18 before a title but 12 alone.
  if (!label.symbol.isEmpty()) width += label.symbolSize + (label.title.isEmpty() ? 0 : label.spacing);
  return width;
}

void WelmButtonStyle::paintLabel(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label,
                                 const QFont& font, const QColor& colour) {
  const double width = labelWidth(label, font);
  // A label wider than the rectangle starts left of it: 80 in 60 gives an offset of -10.
  double x = rect.left() + (rect.width() - width) / 2;
  if (!label.symbol.isEmpty()) {
    const QRectF glyph(x, rect.center().y() - label.symbolSize / 2, label.symbolSize, label.symbolSize);
    WelmSymbol::paint(painter, glyph, label.symbol, colour);
    x += label.symbolSize + label.spacing;
  }
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label.title);
}

QPainterPath WelmButtonStyle::roundedRect(const QRectF& rect, double radius) {
  // Capped at half the shorter side: radius 12 on a 100 by 20 rectangle becomes 10, a capsule.
  const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
  QPainterPath path;
  path.addRoundedRect(rect, r, r);
  return path;
}

}  // namespace welm
