/*
 * Turns a row of child widgets into one clickable control. The layout built in the constructor
 * supplies both size hints, the children draw the label themselves, and painting adds only a frame
 * while the button is pressed or focused.
 */
#include "Menu/MenuPlainButton.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Design/WelmColor.h"

namespace welm {

MenuPlainButton::MenuPlainButton(QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(6);
  setAttribute(Qt::WA_TranslucentBackground);
  // Tab reaches the button, but a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MenuPlainButton::addLabelWidget(QWidget* widget, int stretch, Qt::Alignment alignment) {
  // A press on the label then lands on the button itself instead of going to the child first.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  row_->addWidget(widget, stretch, alignment);
}

QSize MenuPlainButton::sizeHint() const { return row_->sizeHint(); }

QSize MenuPlainButton::minimumSizeHint() const { return row_->minimumSize(); }

void MenuPlainButton::paintEvent(QPaintEvent*) {
  if (!isDown() && !hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pressed row dims behind its label; keyboard focus shows as a hairline around it.
  if (isDown()) painter.setOpacity(0.5);
  painter.setPen(QPen(WelmColor::line().resolve(), 1));
  painter.setBrush(isDown() ? WelmColor::line().resolve() : QColor(Qt::transparent));
  // The half-pixel inset centres the 1-wide pen inside the edge pixels, so the outline is not cut
  // off at the border.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace welm
