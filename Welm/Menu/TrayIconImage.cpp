#include "Menu/TrayIconImage.h"

#include <QPainter>

#include "Design/MenuBarIcon.h"
#include "Design/WelmColor.h"

namespace welm {

QImage trayIconImage(bool isRecording, bool dark, int pixels) {
  const MenuBarImage icon = menuBarIcon(isRecording);
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  icon.paint(painter, QRectF(0, 0, pixels, pixels));
  if (icon.isTemplate) {
    // A template is a mask: keep its coverage, take the ink's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(image.rect(), WelmColor::ink().resolve(dark));
  }
  return image;
}

}  // namespace welm
