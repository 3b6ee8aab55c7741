/*
 * Draws a rounded track with a tinted fill on top. setProgress() cleans and stores the values, and
 * paintEvent() turns the fraction into a width: 0.25 on a 200-wide bar fills 50.
 */
#include "Menu/MenuProgressBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace welm {

MenuProgressBar::MenuProgressBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedHeight(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuProgressBar::setProgress(double fraction, WelmColor tint) {
  // NaN is caught first because its comparisons are all false: std::clamp would pass it through,
  // and the equality test below would never match.
  const double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
  if (clamped == fraction_ && tint == tint_) return;
  fraction_ = clamped;
  tint_ = tint;
  update();
}

void MenuProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track(rect());
  const double radius = track.height() / 2;
  painter.setBrush(WelmColor::line().resolve());
  painter.drawRoundedRect(track, radius, radius);
  if (fraction_ <= 0) return;
  painter.setBrush(tint_.resolve());
  painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction_, track.height())), radius, radius);
}

}  // namespace welm
