#pragma once
// The progress dots of the onboarding: one dot per counted step, drawn by this one widget, which
// is also one accessible element ("준비 2단계, 모두 5단계") with no accessible children.
#include <QWidget>

#include "Design/WelmColor.h"
#include "KVZCore/Onboarding/OnboardingStep.h"

namespace welm {

class OnboardingDots : public QWidget {
  Q_OBJECT

 public:
  explicit OnboardingDots(QWidget* parent = nullptr);

  // `step` must be one of the counted steps; any other step draws no current dot.
  void setStep(kvz::OnboardingStep step);
  kvz::OnboardingStep step() const { return step_; }

  // The colour of the dot at `index` among the counted steps.
  WelmColor colourOf(int index) const;
  // "준비 i단계, 모두 n단계"; empty for a step that is not counted.
  static QString label(kvz::OnboardingStep step);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  kvz::OnboardingStep step_ = kvz::OnboardingStep::microphone;
};

}  // namespace welm
