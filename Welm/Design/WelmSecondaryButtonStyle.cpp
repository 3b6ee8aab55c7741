#include "Design/WelmSecondaryButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Design/WelmFont.h"

namespace welm {

QFont WelmSecondaryButtonStyle::font() const {
  return compact_ ? WelmFont::tracked(WelmFont::captionMedium(), 0.6) : WelmFont::bodyMedium();
}

QSize WelmSecondaryButtonStyle::sizeHint(const WelmButtonLabel& label) const {
  const QFont f = font();
  const double height = std::max(QFontMetricsF(f).height(), label.symbol.isEmpty() ? 0.0 : label.symbolSize);
  return {static_cast<int>(std::ceil(labelWidth(label, f) + 2 * horizontalPadding())),
          static_cast<int>(std::ceil(height + 2 * verticalPadding()))};
}

QPainterPath WelmSecondaryButtonStyle::shape(const QRectF& rect) const { return roundedRect(rect, 999); }

void WelmSecondaryButtonStyle::paint(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label,
                                     bool enabled, bool pressed) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(WelmColor::card().opacity(backgroundOpacity(enabled, pressed)).resolve());
  painter.drawPath(shape(rect));
  // Stroked inside the shape: the half-point inset keeps the 1-point line within the bounds.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(WelmColor::line().opacity(borderOpacity(enabled)).resolve(), 1));
  painter.drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 999));
  // A disabled button says so in its label too: the faint fill alone is hard to tell apart.
  paintLabel(painter, rect, label, font(), WelmColor::ink().opacity(enabled ? 1.0 : 0.4).resolve());
  painter.restore();
}

}  // namespace welm
