/*
 * Probes the menu bar icon and the app icon pixel by pixel. The menu bar images are rendered at
 * four times their 18-point size, giving 72 by 72 pixels whose alpha and colour are read directly.
 * Passing a resource that doesn't exist brings out the waveform that stands in for the mark.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "Design/AppIcon.h"
#include "Design/MenuBarIcon.h"
#include "Design/WelmColor.h"

namespace welm {
namespace {

QImage at4x(const MenuBarImage& image) { return image.render(4).convertToFormat(QImage::Format_ARGB32); }

TEST(MenuBarIcon, TheMarkElseWaveformElseAnEmptySquare) {
  const MenuBarImage mark = menuBarBaseImage();
  EXPECT_TRUE(mark.isTemplate);
  EXPECT_EQ(mark.accessibilityDescription, QStringLiteral("웰름(Welm)"));
  EXPECT_EQ(mark.size, QSizeF(18, 18));
  // The mark's grid of 100 maps onto 72 pixels: 50 lands on 36, and row 62 is about 86 on the
  // grid, below the last bar.
  const QImage markPixels = at4x(mark);
  // The mask's body is opaque, its bars are holes.
  EXPECT_EQ(qAlpha(markPixels.pixel(36, 62)), 255);
  EXPECT_EQ(qAlpha(markPixels.pixel(36, 36)), 0);  // bar 2 at the grid's (50, 50)

  const MenuBarImage waveform = menuBarBaseImage(QStringLiteral(":/welm/design/NoSuchMark.svg"));
  EXPECT_TRUE(waveform.isTemplate);
  EXPECT_TRUE(static_cast<bool>(waveform.draw));
  const QImage wavePixels = at4x(waveform);
  EXPECT_NE(wavePixels, markPixels);
  EXPECT_EQ(qAlpha(wavePixels.pixel(36, 36)), 255);  // the middle bar of the waveform
  EXPECT_EQ(qAlpha(wavePixels.pixel(2, 2)), 0);
}

TEST(MenuBarIcon, RecordingIsRedInsideTheMaskAndTransparentOutside) {
  for (const QString& resource : {kMenuBarMarkResource, QStringLiteral(":/welm/design/NoSuchMark.svg")}) {
    SCOPED_TRACE(resource.toStdString());
    const MenuBarImage idle = menuBarIcon(false, resource);
    const MenuBarImage recording = menuBarIcon(true, resource);
    EXPECT_TRUE(idle.isTemplate);
    EXPECT_FALSE(recording.isTemplate);
    EXPECT_EQ(recording.accessibilityDescription, QStringLiteral("녹음 중"));
    const QImage mask = at4x(idle);
    const QImage red = at4x(recording);
    ASSERT_EQ(mask.size(), red.size());
    int inside = 0;
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) {
        // Values between 0 and 255 are soft edges, where the colour is subject to rounding, so
        // neither branch checks them.
        const int alpha = qAlpha(mask.pixel(x, y));
        if (alpha == 0) {
          EXPECT_EQ(qAlpha(red.pixel(x, y)), 0) << x << "," << y;
        } else if (alpha == 255) {
          ++inside;
          EXPECT_EQ(red.pixelColor(x, y), QColor(0xFF, 0x3B, 0x30)) << x << "," << y;
        }
      }
    }
    // Without this an empty mask would pass, as the loop would find no opaque pixel to compare.
    EXPECT_GT(inside, 100);
  }
}

TEST(AppIcon, IsTheMarkInItsLightColoursAt512) {
  const QImage icon = appIconImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(icon.size(), QSize(512, 512));
  // The body below the bars.
  EXPECT_EQ(icon.pixelColor(256, 480), WelmColor::ink().resolve(false));
  // The centre of the dot at (30, 34) on the grid, which is pixel (153, 174) here.
  EXPECT_EQ(icon.pixelColor(static_cast<int>(0.30 * 512), static_cast<int>(0.34 * 512)), WelmColor::signal().resolve(false));
  // Outside the rounded corner.
  EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);
}

}  // namespace
}  // namespace welm
