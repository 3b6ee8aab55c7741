#include "Menu/TrayIconImage.h"

#include <QPainter>
#include <cmath>

#include "Design/MenuBarIcon.h"
#include "Design/WelmColor.h"

namespace welm {

namespace {

// `image`'s coverage in `colour`.
QImage tinted(const QImage& image, const QColor& colour) {
  QImage out = image;
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), colour);
  return out;
}

}  // namespace

QImage trayIconImage(bool isRecording, bool dark, int pixels) {
  const MenuBarImage icon = menuBarIcon(isRecording);
  // The mark a little smaller than the square, so the outline around it is not cut off.
  const double ring = std::max(1.0, pixels / 24.0);
  QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  {
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.paint(painter, QRectF(ring, ring, pixels - 2 * ring, pixels - 2 * ring));
  }
  if (icon.isTemplate) mark = tinted(mark, WelmColor::ink().resolve(dark));

  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The outline: the mark's shape spread by `ring` pixels in every direction.
  QColor outline = WelmColor::ink().resolve(!dark);
  outline.setAlphaF(0.9);
  const QImage shape = tinted(mark, outline);
  const int steps = 16;
  for (int step = 0; step < steps; ++step) {
    const double angle = 2 * M_PI * step / steps;
    painter.drawImage(QPointF(ring * std::cos(angle), ring * std::sin(angle)), shape);
  }
  painter.drawImage(0, 0, mark);
  return image;
}

}  // namespace welm
