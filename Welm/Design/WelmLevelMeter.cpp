/*
 * Shows a labelled horizontal level bar. A new value is clamped, becomes the target and updates
 * the accessible text at once, while the drawn value slides towards it. Each animation step stores
 * the drawn value and requests a repaint, which resolves the colours afresh.
 */
#include "Design/WelmLevelMeter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Design/WelmAppearance.h"
#include "Design/WelmFont.h"

namespace welm {

namespace {

constexpr double kLabelWidth = 26;
constexpr double kSpacing = 6;
constexpr double kBarHeight = 6;

}  // namespace

WelmLevelMeter::WelmLevelMeter(QString label, float value, WelmColor tint, bool silent, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(clamped(value)), shown_(value_), tint_(tint), silent_(silent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  slide_.setDuration(100);
  slide_.setEasingCurve(QEasingCurve::Linear);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shown_ = v.toFloat();
    update();
  });
  refreshAccessibility();
}

float WelmLevelMeter::clamped(float value) {
  // Written as a negated comparison because every comparison with NaN is false, so NaN lands here
  // along with zero and negatives.
  if (!(value > 0)) return 0;  // NaN as well
  return std::min(value, 1.0f);
}

int WelmLevelMeter::wholePercent(float value) {
  // In float arithmetic 0.42f x 100 is exactly 42; in double it is 41.99999...
  const float percent = clamped(value) * 100.0f;
  // Truncates rather than rounds, so 0.999 reads as 99 and only a full level reads as 100.
  return static_cast<int>(std::trunc(percent));
}

QString WelmLevelMeter::accessibilityValue(float value, bool silent) {
  if (silent) return QStringLiteral("소리 없음");
  return QString::number(wholePercent(value)) + QStringLiteral("퍼센트");
}

double WelmLevelMeter::fillWidth(float value, double barWidth) {
  // At least 2 wide, so a zero level still leaves a visible mark: on a 168-wide bar, 0 gives 2 and
  // 0.5 gives 84.
  return std::max(2.0, static_cast<double>(clamped(value)) * barWidth);
}

void WelmLevelMeter::setLabel(const QString& label) {
  label_ = label;
  refreshAccessibility();
  update();
}

void WelmLevelMeter::setValue(float value) {
  const float next = clamped(value);
  // Compares with the target, not the drawn value, so repeating a value does not restart a running
  // slide.
  if (next == value_) return;
  value_ = next;
  refreshAccessibility();
  // Stopped before the branch, so an unfinished slide cannot overwrite the value set by a direct
  // jump.
  slide_.stop();
  if (WelmAppearance::instance().reduceMotion() || !isVisible()) {
    shown_ = value_;
    update();
    return;
  }
  // Starts from what is on screen: if a slide from 0.2 to 0.8 has reached 0.5 when 0.3 arrives,
  // the bar moves from 0.5 without a jump.
  slide_.setStartValue(shown_);
  slide_.setEndValue(value_);
  slide_.start();
}

void WelmLevelMeter::setTint(WelmColor tint) {
  tint_ = tint;
  update();
}

void WelmLevelMeter::setSilent(bool silent) {
  silent_ = silent;
  refreshAccessibility();
  update();
}

void WelmLevelMeter::refreshAccessibility() {
  setAccessibleName(label_);
  // Describes the target rather than the moving value, so assistive text does not change with each
  // frame.
  setAccessibleDescription(accessibilityValue(value_, silent_));
}

QRectF WelmLevelMeter::barRect() const {
  const double left = kLabelWidth + kSpacing;
  // The bar starts at 32 and is centred vertically: a 200 by 16 widget gives a bar 168 wide with
  // its top at 5. A widget narrower than 32 gets width 0, not a negative one.
  return {left, (height() - kBarHeight) / 2, std::max(0.0, width() - left), kBarHeight};
}

QSize WelmLevelMeter::sizeHint() const {
  return {200, static_cast<int>(std::ceil(QFontMetricsF(WelmFont::caption()).height()))};
}

void WelmLevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(WelmFont::caption());
  painter.setPen(WelmColor::inkSecondary().resolve());
  painter.drawText(QRectF(0, 0, kLabelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);

  const QRectF bar = barRect();
  QPainterPath track;
  track.addRoundedRect(bar, kBarHeight / 2, kBarHeight / 2);
  // Silence changes only the track; the level on top keeps its tint.
  painter.fillPath(track, (silent_ ? WelmColor::amber().opacity(0.22) : WelmColor::card()).resolve());
  QPainterPath level;
  level.addRoundedRect(QRectF(bar.left(), bar.top(), fillWidth(shown_, bar.width()), kBarHeight), kBarHeight / 2,
                       kBarHeight / 2);
  painter.fillPath(level, tint_.resolve());
}

}  // namespace welm
