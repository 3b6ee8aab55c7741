/*
 * Paints an antialiased rounded background behind whatever is placed in the box's vertical layout;
 * the fill colour is asked for at each paint rather than kept in a member.
 */
#include "Captions/CaptionSummaryBox.h"

#include <QPainter>
#include <QPainterPath>

#include "Design/WelmColor.h"

namespace welm {

CaptionSummaryBox::CaptionSummaryBox(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("summaryBox"));
  layout_->setContentsMargins(6, 6, 6, 6);
  layout_->setSpacing(2);
}

void CaptionSummaryBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, WelmColor::surface().resolve());
}

}  // namespace welm
