#pragma once
// Pictures of design-system views for pixel probes, in either appearance, over the popover canvas;
// each can be written under the build folder to be looked at.
#include <QColor>
#include <QImage>
#include <QString>

#include "Design/WelmColor.h"

class QWidget;

namespace welm::test {

// Restores the light appearance with motion on when it goes.
struct AppearanceReset {
  ~AppearanceReset();
};

QColor canvas(bool dark);
// The widget at its fitting size, 2 pixels per point.
QImage picture(QWidget& widget, bool dark);
// Writes build/<preset>/design-proof/<name>-<light|dark>.png.
void writeProof(const QImage& image, const QString& name, bool dark);
// `top` at `alpha` over the canvas, per channel as the tokens blend.
QColor over(const WelmColor& top, double alpha, bool dark);
bool near(const QColor& a, const QColor& b, int tolerance = 2);
// How many pixels of `image` are within `tolerance` of `colour`.
int count(const QImage& image, const QColor& colour, int tolerance = 2);

}  // namespace welm::test
