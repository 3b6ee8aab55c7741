/*
 * Renders widgets over the popover canvas and supplies the colours and comparisons that pixel
 * probes need. picture switches the process-wide appearance and leaves it switched, so a test that
 * asks for dark should hold an AppearanceReset. canvas and over give expected colours, while near
 * and count compare pixels within a tolerance.
 */
#include "DesignProof.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "Design/WelmAppearance.h"
#include "KVZCore/Design/Contrast.h"
#include "KVZCore/Design/DesignTokens.h"
#include "Render/RenderUICLI.h"

namespace welm::test {

AppearanceReset::~AppearanceReset() {
  WelmAppearance::instance().setDark(false);
  WelmAppearance::instance().setReduceMotion(false);
}

QColor canvas(bool dark) { return WelmColor(kvz::DesignTokens::popoverBackground).resolve(dark); }

QImage picture(QWidget& widget, bool dark) {
  WelmAppearance::instance().setDark(dark);
  const auto image = RenderUICLI::renderOffscreen(widget, canvas(dark));
  EXPECT_TRUE(image.has_value());
  // A failed render is reported above and continues as a null image, in which count finds nothing.
  return image.value_or(QImage()).convertToFormat(QImage::Format_ARGB32);
}

void writeProof(const QImage& image, const QString& name, bool dark) {
  const QDir folder(QStringLiteral(WELM_BINARY_DIR "/design-proof"));
  folder.mkpath(QStringLiteral("."));
  const QString path = folder.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
  EXPECT_TRUE(image.save(path)) << path.toStdString();
}

QColor over(const WelmColor& top, double alpha, bool dark) {
  // Blends the token values themselves, so the result is opaque like the rendered pixels.
  const kvz::PackedRgb rgb =
      kvz::Contrast::blend(top.pair().value(dark), kvz::DesignTokens::popoverBackground.value(dark), alpha);
  return QColor::fromRgb(static_cast<QRgb>(rgb));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  // The tolerance holds for each channel on its own; alpha isn't compared.
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

int count(const QImage& image, const QColor& colour, int tolerance) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (near(image.pixelColor(x, y), colour, tolerance)) ++n;
    }
  }
  return n;
}

}  // namespace welm::test
