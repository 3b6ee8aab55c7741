/*
 * Turns the stored drawing callback into a bitmap, or runs it on a caller's painter; render goes
 * through paint too.
 */
#include "Design/MenuBarImage.h"

#include <QPainter>
#include <cmath>

namespace welm {

QImage MenuBarImage::render(double pixelsPerPoint) const {
  const QSize pixels(std::max(1, static_cast<int>(std::lround(size.width() * pixelsPerPoint))),
                     std::max(1, static_cast<int>(std::lround(size.height() * pixelsPerPoint))));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter opens, so drawing stays in points: 18 points at ratio 2 cover 36
  // pixels.
  image.setDevicePixelRatio(pixelsPerPoint);
  QPainter painter(&image);
  paint(painter, QRectF(QPointF(0, 0), size));
  return image;
}

void MenuBarImage::paint(QPainter& painter, const QRectF& rect) const {
  if (draw) draw(painter, rect);
}

}  // namespace welm
