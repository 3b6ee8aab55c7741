/*
 * Paints an optional fill and an optional outline along one rounded path, and nothing if both are
 * absent.
 */
#include "Notes/NoteFill.h"

#include <QPainter>
#include <QPainterPath>

namespace welm {

NoteFill::NoteFill(std::optional<WelmColor> fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void NoteFill::setFill(std::optional<WelmColor> fill) {
  if (fill_ == fill) return;
  fill_ = fill;
  update();
}

void NoteFill::setOutline(std::optional<WelmColor> outline) {
  outline_ = outline;
  update();
}

void NoteFill::paintEvent(QPaintEvent*) {
  if (!fill_ && !outline_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side keeps the one pixel pen inside the widget. A height of 24 leaves
  // 23, so a larger radius is capped at 11.5.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = std::min(radius_, area.height() / 2);
  QPainterPath path;
  path.addRoundedRect(area, radius, radius);
  if (fill_) painter.fillPath(path, fill_->resolve());
  if (outline_) {
    painter.setPen(QPen(outline_->resolve(), 1));
    painter.drawPath(path);
  }
}

}  // namespace welm
