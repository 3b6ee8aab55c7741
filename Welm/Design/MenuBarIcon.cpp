#include "Design/MenuBarIcon.h"

#include <QFile>
#include <QPainter>
#include <cmath>

#include "Design/WelmSymbol.h"

namespace welm {

namespace {

const QString kDescription = QStringLiteral("웰름(Welm)");

double pixelRatio(const QPainter& painter) {
  const double transform = std::max(std::abs(painter.transform().m11()), std::abs(painter.transform().m22()));
  const double device = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  return std::max(1.0, transform * device);
}

// Draws the SVG resource as a black mask, rasterised at the painter's own resolution so it stays
// sharp when scaled.
void drawMask(const QString& resource, QPainter& painter, const QRectF& rect) {
  const double ratio = pixelRatio(painter);
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(rect.width() * ratio))),
                     std::max(1, static_cast<int>(std::ceil(rect.height() * ratio))));
  const QImage mask = WelmSymbol::maskFromResource(resource, pixels);
  if (!mask.isNull()) painter.drawImage(rect, mask);
}

}  // namespace

MenuBarImage menuBarBaseImage(const QString& markResource) {
  MenuBarImage image;
  image.accessibilityDescription = kDescription;
  image.isTemplate = true;  // the mark resource is a one-colour mask, as is the fallback
  if (!WelmSymbol::maskFromResource(markResource, QSize(18, 18)).isNull()) {
    image.draw = [markResource](QPainter& painter, const QRectF& rect) { drawMask(markResource, painter, rect); };
    return image;
  }
  const QString waveform = WelmSymbol::resourcePath(QStringLiteral("waveform"));
  if (!WelmSymbol::maskFromResource(waveform, QSize(18, 18)).isNull()) {
    image.draw = [waveform](QPainter& painter, const QRectF& rect) { drawMask(waveform, painter, rect); };
  }
  return image;  // else an empty 18 x 18 template
}

MenuBarImage menuBarIcon(bool isRecording, const QString& markResource) {
  MenuBarImage base = menuBarBaseImage(markResource);
  if (!isRecording) {
    base.isTemplate = true;
    return base;
  }
  MenuBarImage recording;
  recording.size = base.size;
  recording.isTemplate = false;
  recording.accessibilityDescription = QStringLiteral("녹음 중");
  recording.draw = [base](QPainter& painter, const QRectF& rect) {
    // Source-atop on a layer of its own, so only the mark's pixels turn red, not what lies below.
    const double ratio = pixelRatio(painter);
    QImage layer(QSize(std::max(1, static_cast<int>(std::ceil(rect.width() * ratio))),
                       std::max(1, static_cast<int>(std::ceil(rect.height() * ratio)))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
      QPainter layerPainter(&layer);
      base.paint(layerPainter, QRectF(QPointF(0, 0), QSizeF(layer.size())));
      layerPainter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      layerPainter.fillRect(layer.rect(), QColor(0xFF, 0x3B, 0x30));
    }
    painter.drawImage(rect, layer);
  };
  return recording;
}

}  // namespace welm
