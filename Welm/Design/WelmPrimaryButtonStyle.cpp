/*
 * Measures and paints the primary button. Two flags choose the look: `recording_` overrides
 * `display_` for the colours, while font, padding and corner radius follow `display_` alone, so
 * starting a recording does not change the button's size for the same label. `sizeHint` and
 * `paint` take the same `font()`, which keeps the measured label and the drawn one in step.
 */
#include "Design/WelmPrimaryButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Design/WelmFont.h"

namespace welm {

QFont WelmPrimaryButtonStyle::font() const {
  return display_ ? WelmFont::tracked(WelmFont::recordBlock(), -0.8) : WelmFont::bodyMedium();
}

WelmColor WelmPrimaryButtonStyle::labelColour() const {
  if (recording_) return WelmColor::onSignal();
  return display_ ? WelmColor::onPrimary() : WelmColor::paper();
}

WelmColor WelmPrimaryButtonStyle::fill() const {
  if (recording_) return WelmColor::signal();
  return display_ ? WelmColor::primaryBlock() : WelmColor::ink();
}

QSize WelmPrimaryButtonStyle::sizeHint(const WelmButtonLabel& label) const {
  const QFont f = font();
  // The taller of text and symbol sets the height: text of 20 with a symbol of 24 gives 24 + 2 * 8
  // = 40 in the pill.
  const double height = std::max(QFontMetricsF(f).height(), label.symbol.isEmpty() ? 0.0 : label.symbolSize);
  return {static_cast<int>(std::ceil(labelWidth(label, f) + 2 * 16)),
          static_cast<int>(std::ceil(height + 2 * verticalPadding()))};
}

QPainterPath WelmPrimaryButtonStyle::shape(const QRectF& rect) const { return roundedRect(rect, cornerRadius()); }

void WelmPrimaryButtonStyle::paint(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label, bool enabled,
                                   bool pressed) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The opacity goes into the brush colour; set on the painter, it would dim the label too.
  painter.setBrush(fill().opacity(backgroundOpacity(enabled, pressed)).resolve());
  painter.drawPath(shape(rect));
  paintLabel(painter, rect, label, font(), labelColour().resolve());
  painter.restore();
}

}  // namespace welm
