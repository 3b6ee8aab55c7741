#include "Design/WelmLiveDot.h"

#include <QPainter>
#include <cmath>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"

namespace welm {

namespace {

constexpr double kPulse = 1.18;

}  // namespace

WelmLiveDot::WelmLiveDot(bool live, double size, QWidget* parent) : QWidget(parent), live_(live), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QString());
  // The pulse runs a phase from 0 to 1 per breath: 1 -> 1.18 -> 1, easing in and out each way
  // (0.65 s) like a sine.
  pulse_.setDuration(1300);
  pulse_.setStartValue(0.0);
  pulse_.setEndValue(1.0);
  pulse_.setLoopCount(-1);
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = 1.0 + (kPulse - 1.0) * (1.0 - std::cos(2 * M_PI * v.toDouble())) / 2;
    update();
  });
  settle_.setDuration(200);
  settle_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&settle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toDouble();
    update();
  });
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, [this] { setPulsing(pulsing_); });
}

QSize WelmLiveDot::sizeHint() const {
  // Room for the pulse, so the grown dot is not cut at the edges.
  const int side = static_cast<int>(std::ceil(size_ * kPulse));
  return {side, side};
}

void WelmLiveDot::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  setPulsing(live_);
  update();
}

void WelmLiveDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setPulsing(live_);
}

void WelmLiveDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nobody sees a hidden dot breathe; its window may stay hidden for hours while recording.
  pulse_.stop();
  settle_.stop();
  scale_ = 1.0;
}

void WelmLiveDot::setPulsing(bool pulsing) {
  pulsing_ = pulsing;
  const bool breathes = live_ && pulsing_ && !WelmAppearance::instance().reduceMotion();
  if (breathes) {
    settle_.stop();
    if (pulse_.state() != QAbstractAnimation::Running) pulse_.start();
    return;
  }
  pulse_.stop();
  settle_.stop();
  if (WelmAppearance::instance().reduceMotion() || scale_ == 1.0 || !isVisible()) {
    scale_ = 1.0;
    update();
    return;
  }
  // Back to rest with a short default animation.
  settle_.setStartValue(scale_);
  settle_.setEndValue(1.0);
  settle_.start();
}

void WelmLiveDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush((live_ ? WelmColor::signal() : WelmColor::inkSecondary().opacity(0.4)).resolve());
  const double d = size_ * scale_;
  const QPointF centre = QRectF(rect()).center();
  painter.drawEllipse(centre, d / 2, d / 2);
}

}  // namespace welm
