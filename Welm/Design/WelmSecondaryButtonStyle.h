#pragma once
// The secondary button: a bordered pill that hugs its label; `compact` for chips.
#include "Design/WelmButtonStyle.h"

namespace welm {

class WelmSecondaryButtonStyle : public WelmButtonStyle {
 public:
  explicit WelmSecondaryButtonStyle(bool compact) : compact_(compact) {}

  bool compact() const { return compact_; }
  QFont font() const;
  double verticalPadding() const { return compact_ ? 3 : 5; }
  double horizontalPadding() const { return compact_ ? 9 : 12; }
  static double backgroundOpacity(bool enabled, bool pressed) { return pressed ? 0.7 : enabled ? 1.0 : 0.5; }
  // Pressing does not dim the border.
  static double borderOpacity(bool enabled) { return enabled ? 1.0 : 0.5; }

  QSize sizeHint(const WelmButtonLabel& label) const override;
  bool expands() const override { return false; }
  QPainterPath shape(const QRectF& rect) const override;
  void paint(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label, bool enabled,
             bool pressed) const override;

 private:
  bool compact_;
};

}  // namespace welm
