#pragma once
// How a design-system button looks: its size for a label and its painting. A button keeps one
// style and may be given another at any time.
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSize>

#include "Design/WelmButtonLabel.h"
#include "Design/WelmColor.h"

class QPainter;

namespace welm {

class WelmButtonStyle {
 public:
  virtual ~WelmButtonStyle() = default;

  virtual QSize sizeHint(const WelmButtonLabel& label) const = 0;
  // True when the button takes the full available width.
  virtual bool expands() const = 0;
  // The background's (and the clickable area's) shape in `rect`.
  virtual QPainterPath shape(const QRectF& rect) const = 0;
  virtual void paint(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label, bool enabled,
                     bool pressed) const = 0;

 protected:
  // The label's natural width in `font`.
  static double labelWidth(const WelmButtonLabel& label, const QFont& font);
  // Draws symbol and title centred in `rect`.
  static void paintLabel(QPainter& painter, const QRectF& rect, const WelmButtonLabel& label, const QFont& font,
                         const QColor& colour);
  static QPainterPath roundedRect(const QRectF& rect, double radius);
};

}  // namespace welm
