/*
 * Draws the logo mark, either as a fixed-size widget or through the static `paint` overloads onto
 * a painter the caller owns. Every route ends in the overload that takes `dark`; the shorter one
 * reads the current appearance and passes it on. Colours are resolved on each paint, so no
 * resolved colour is kept between paints.
 */
#include "Design/WelmMark.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"

namespace welm {

WelmMark::WelmMark(double size, bool inverted, QWidget* parent) : QWidget(parent), size_(size), inverted_(inverted) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WelmMark::setInverted(bool inverted) {
  inverted_ = inverted;
  update();
}

QSize WelmMark::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void WelmMark::paint(QPainter& painter, QPointF origin, double size, bool inverted) {
  paint(painter, origin, size, inverted, WelmAppearance::instance().isDark());
}

void WelmMark::paint(QPainter& painter, QPointF origin, double size, bool inverted, bool dark) {
  // Points per grid unit: at size 50 it is 0.5, so the corner radius of 22.4 units becomes 11.2
  // points.
  const double s = size / 100;
  const QColor base = (inverted ? WelmColor::paper() : WelmColor::ink()).resolve(dark);
  const QColor bars = (inverted ? WelmColor::ink() : WelmColor::paper()).resolve(dark);
  // The caller's painter gets its origin, pen, brush and hints back at the restore below.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(origin);
  painter.setPen(Qt::NoPen);
  painter.setBrush(base);
  painter.drawRoundedRect(QRectF(0, 0, size, size), 22.4 * s, 22.4 * s);
  painter.setBrush(WelmColor::signal().resolve(dark));
  painter.drawEllipse(QRectF(24.4 * s, 28.4 * s, 11.2 * s, 11.2 * s));
  painter.setBrush(bars);
  for (const QRectF& bar : {QRectF(41, 29, 34, 10), QRectF(25, 45, 50, 10), QRectF(25, 61, 34, 10)}) {
    // At size 50 the first bar becomes 17 by 5 points at (20.5, 14.5); a radius of half its height
    // rounds the ends fully.
    const QRectF scaled(bar.x() * s, bar.y() * s, bar.width() * s, bar.height() * s);
    painter.drawRoundedRect(scaled, scaled.height() / 2, scaled.height() / 2);
  }
  painter.restore();
}

void WelmMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QPointF(0, 0), size_, inverted_);
}

}  // namespace welm
