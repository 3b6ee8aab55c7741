#pragma once
// The status item's picture: drawn from vectors at whatever size and pixel ratio is asked for. A
// template image is a mask that the host tints; anything else draws in its own colours.
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;

namespace welm {

struct MenuBarImage {
  QSizeF size{18, 18};  // points
  bool isTemplate = false;
  QString accessibilityDescription;
  std::function<void(QPainter&, const QRectF&)> draw;  // empty: an empty image

  // The picture at `pixelsPerPoint`, transparent where nothing is drawn.
  QImage render(double pixelsPerPoint) const;
  // Drawn into `rect`, scaled.
  void paint(QPainter& painter, const QRectF& rect) const;
};

}  // namespace welm
