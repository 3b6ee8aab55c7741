/*
 * Paints a rounded background and outline behind a vertical layout that holds the content. Colours
 * are resolved on each paint, so a tint change needs only a repaint.
 */
#include "Design/WelmCard.h"

#include <QPainter>
#include <QPainterPath>

namespace welm {

WelmCard::WelmCard(std::optional<WelmColor> tint, QWidget* parent)
    : QWidget(parent), tint_(tint), layout_(new QVBoxLayout(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  layout_->setContentsMargins(10, 10, 10, 10);
  layout_->setSpacing(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WelmCard::setTint(std::optional<WelmColor> tint) {
  tint_ = tint;
  update();
}

void WelmCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath fill;
  fill.addRoundedRect(QRectF(rect()), 12, 12);
  painter.fillPath(fill, tint_.value_or(WelmColor::card()).resolve());
  QPainterPath border;
  // The pen straddles its path, so a half-point inset keeps the whole stroke inside; radius 11.5
  // keeps its corners concentric with the fill.
  border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
  painter.strokePath(border, QPen(WelmColor::line().resolve(), 1));
}

}  // namespace welm
