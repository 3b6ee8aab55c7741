/*
 * Keeps the popover as tall as its content until a bound is reached, then lets it scroll.
 * sizeHint() works the size out from the body's height and bound_, and the fixed size policy makes
 * the parent layout use it. Whenever either input changes, updateGeometry() has to tell that
 * layout to ask again.
 */
#include "Menu/MenuScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "Menu/MenuBody.h"

namespace welm {

MenuScrollArea::MenuScrollArea(MenuBody* body, QWidget* parent) : QScrollArea(parent), body_(body) {
  setObjectName(QStringLiteral("menuScrollArea"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  // The popover's background shows through.
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAutoFillBackground(false);
  setWidget(body_);
  body_->setAutoFillBackground(false);
  // The body's content changed height: this area follows it.
  body_->installEventFilter(this);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int MenuScrollArea::boundFor(int available) {
  // Rounds down to whole pixels: 1050 available gives 892.5, so 892.
  return static_cast<int>(std::floor(available * kScreenShare));
}

void MenuScrollArea::setHeightBound(int pixels) {
  if (bound_ == pixels) return;
  bound_ = std::max(0, pixels);
  updateGeometry();
}

int MenuScrollArea::contentHeight() const {
  // A layout with wrapping text has no single height, so it is asked for the height at the
  // popover's fixed width.
  return body_->hasHeightForWidth() ? body_->heightForWidth(MenuBody::kWidth) : body_->sizeHint().height();
}

QSize MenuScrollArea::sizeHint() const {
  const int content = contentHeight();
  // With a bound of 892, content of 700 is returned as 300 by 700, while content of 900 becomes
  // 892 tall and wider by the scroll bar.
  if (bound_ <= 0 || content <= bound_) return {MenuBody::kWidth, content};
  // Scrolling: the bar takes its own room beside the content, never from it.
  return {MenuBody::kWidth + verticalScrollBar()->sizeHint().width(), bound_};
}

QSize MenuScrollArea::minimumSizeHint() const { return sizeHint(); }

bool MenuScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; the base class still gets it and decides whether it goes on to the
  // body.
  if (watched == body_ && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace welm
