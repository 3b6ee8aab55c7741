/*
 * Hands size, painting and click area to a replaceable style object, while the button base class
 * supplies enabled and pressed state. Changing the label or style refreshes the size hint and then
 * repaints.
 */
#include "Design/WelmButton.h"

#include <QPainter>

namespace welm {

WelmButton::WelmButton(WelmButtonLabel label, std::shared_ptr<const WelmButtonStyle> style, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)), style_(std::move(style)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setCursor(Qt::PointingHandCursor);
  setText(label_.title);
  setAccessibleName(label_.title);
  restyle();
}

void WelmButton::setLabel(const WelmButtonLabel& label) {
  // An equal label returns early, sparing a needless layout pass.
  if (label == label_) return;
  label_ = label;
  setText(label_.title);
  setAccessibleName(label_.title);
  updateGeometry();
  update();
}

// The style must not be null, since restyle dereferences it at once.
void WelmButton::setButtonStyle(std::shared_ptr<const WelmButtonStyle> style) {
  style_ = std::move(style);
  restyle();
  updateGeometry();
  update();
}

void WelmButton::restyle() {
  setSizePolicy(style_->expands() ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WelmButton::sizeHint() const { return style_->sizeHint(label_); }

QSize WelmButton::minimumSizeHint() const { return style_->sizeHint(label_); }

void WelmButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style_->paint(painter, QRectF(rect()), label_, isEnabled(), isDown());
}

bool WelmButton::hitButton(const QPoint& position) const {
  // Clicks outside the style's shape, such as in the cut-off corners of a rounded one, do not
  // count.
  return style_->shape(QRectF(rect())).contains(QPointF(position));
}

}  // namespace welm
