/*
 * Draws the walk's progress as a row of dots and names it for assistive tools. setStep() stores
 * the step, renews the accessible name and schedules a repaint; paintEvent() then asks colourOf()
 * how each dot stands to the stored step. progressSteps decides which dots exist, allSteps which
 * of them lie behind.
 */
#include "Onboarding/OnboardingDots.h"

#include <QPainter>

#include <algorithm>

#include "KVZCore/Onboarding/OnboardingPlan.h"

namespace welm {

namespace {

constexpr int kDot = 6;
constexpr int kGap = 5;
constexpr int kCount = static_cast<int>(kvz::OnboardingPlan::progressSteps.size());

// The step's position in the full list, so steps before and after compare by the walk's order.
int order(kvz::OnboardingStep step) {
  // A step missing from the list gets the list's size, so it sorts after every listed one.
  const auto& all = kvz::OnboardingPlan::allSteps;
  return static_cast<int>(std::find(all.begin(), all.end(), step) - all.begin());
}

// 1-based among the counted steps; 0 when not counted.
int position(kvz::OnboardingStep step) {
  const auto& counted = kvz::OnboardingPlan::progressSteps;
  const auto at = std::find(counted.begin(), counted.end(), step);
  return at == counted.end() ? 0 : static_cast<int>(at - counted.begin()) + 1;
}

}  // namespace

OnboardingDots::OnboardingDots(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Needed here because setStep() returns early for the initial step and would leave the dots
  // unnamed.
  setAccessibleName(label(step_));
}

void OnboardingDots::setStep(kvz::OnboardingStep step) {
  if (step == step_) return;
  step_ = step;
  setAccessibleName(label(step_));
  update();
}

QString OnboardingDots::label(kvz::OnboardingStep step) {
  const int at = position(step);
  if (at == 0) return {};
  return QStringLiteral("준비 %1단계, 모두 %2단계").arg(at).arg(kCount);
}

WelmColor OnboardingDots::colourOf(int index) const {
  const kvz::OnboardingStep dot = kvz::OnboardingPlan::progressSteps.at(static_cast<std::size_t>(index));
  if (dot == step_) return WelmColor::signal();
  return order(dot) < order(step_) ? WelmColor::ink().opacity(0.35) : WelmColor::line();
}

QSize OnboardingDots::sizeHint() const { return {kCount * kDot + (kCount - 1) * kGap, kDot}; }

void OnboardingDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double top = (height() - kDot) / 2.0;
  for (int i = 0; i < kCount; ++i) {
    painter.setBrush(colourOf(i).resolve());
    // Dots start 11 pixels apart, at 0, 11, 22; the last has no gap after it, matching sizeHint().
    painter.drawEllipse(QRectF(i * (kDot + kGap), top, kDot, kDot));
  }
}

}  // namespace welm
