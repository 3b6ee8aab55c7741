#pragma once
// A labelled level bar: a capsule track with a tinted capsule as wide as the level. The first value
// draws at once; later changes slide over 0.1 s (at once with reduce-motion).
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "Design/WelmColor.h"

namespace welm {

class WelmLevelMeter : public QWidget {
  Q_OBJECT

 public:
  WelmLevelMeter(QString label, float value, WelmColor tint, bool silent, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setValue(float value);
  void setTint(WelmColor tint);
  void setSilent(bool silent);

  // The level clamped to 0...1; a value that is not a number counts as 0.
  static float clamped(float value);
  // The whole percent, rounded toward zero, in the float's own precision, so 0.42f reads 42.
  static int wholePercent(float value);
  // "소리 없음" when silent, else the whole percent followed by "퍼센트".
  static QString accessibilityValue(float value, bool silent);
  // The level capsule's width on a bar of `barWidth`: at least 2 points.
  static double fillWidth(float value, double barWidth);

  // Where the bar lies inside the widget.
  QRectF barRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshAccessibility();

  QString label_;
  float value_;
  float shown_;
  WelmColor tint_;
  bool silent_;
  QVariantAnimation slide_;
};

}  // namespace welm
