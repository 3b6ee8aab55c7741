/*
 * Fixes the widget at one pixel across its direction, lets it expand along the other, and fills it
 * with the line colour at the given opacity, resolved at each paint.
 */
#include "Notes/NoteDivider.h"

#include <QPainter>

#include "Design/WelmColor.h"

namespace welm {

NoteDivider::NoteDivider(Qt::Orientation orientation, double opacity, QWidget* parent)
    : QWidget(parent), opacity_(opacity) {
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void NoteDivider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), WelmColor::line().opacity(opacity_).resolve());
}

}  // namespace welm
