/*
 * Renders the mark at the origin into a transparent square image of the requested pixel size.
 */
#include "Design/AppIcon.h"

#include <QPainter>

#include "Design/WelmMark.h"

namespace welm {

QImage appIconImage(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  WelmMark::paint(painter, QPointF(0, 0), pixels, false, false);
  return image;
}

}  // namespace welm
