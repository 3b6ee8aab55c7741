#pragma once
// The full-width primary button: a pill, or with `display` the large record block.
#include "Design/WelmButtonStyle.h"

namespace welm {

class WelmPrimaryButtonStyle : public WelmButtonStyle {
 public:
  WelmPrimaryButtonStyle(bool recording, bool display) : recording_(recording), display_(display) {}

  bool recording() const { return recording_; }
  bool display() const { return display_; }

  QFont font() const;
  WelmColor labelColour() const;
  WelmColor fill() const;
  double verticalPadding() const { return display_ ? 12 : 8; }
  double cornerRadius() const { return display_ ? 16 : 999; }
  // Only the background dims; the label keeps full opacity.
  static double backgroundOpacity(bool enabled, bool pressed) { return pressed ? 0.82 : enabled ? 1.0 : 0.4; }

  QSize sizeHint(const WelmButtonLabel& label) const override;
  bool expands() const override { return true; }
  QPainterPath shape(const QRectF& rect) const override;
  void paint(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label, bool enabled,
             bool pressed) const override;

 private:
  bool recording_;
  bool display_;
};

}  // namespace welm
