/*
 * Renders the two caption settings pictures through the command-line mode and checks the resulting
 * files for size, content and appearance. The shot list is read first for names and groups, and
 * the names then lead to the files that the run wrote.
 */
#include <QImage>
#include <QDir>
#include <gtest/gtest.h>

#include "Render/CaptionSettingsShots.h"
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

namespace R = RenderUICLI;

// Samples every fourth pixel both ways: 1000 by 760 gives 250 * 190 = 47500 samples. An image
// without pixels gives 0 instead of dividing by zero.
double meanLightness(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4, ++count) sum += image.pixelColor(x, y).lightnessF();
  }
  return count == 0 ? 0 : sum / count;
}

TEST(CaptionSettingsShots, BothSettingsPicturesAre500By380PointsInEitherAppearance) {
  const auto shots = captionSettingsShots();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].name, "caption-06-settings-language");
  EXPECT_EQ(shots[1].name, "caption-07-settings-download");
  for (const auto& shot : shots) {
    EXPECT_EQ(shot.group, "자막");
    EXPECT_FALSE(shot.scrolls);
  }

  // Kept in the build folder for a look: build/<preset>/caption-settings-proof/.
  QDir dir(QStringLiteral(WELM_BINARY_DIR "/caption-settings-proof"));
  // Removes pictures from an earlier run, so a stale file cannot pass for a new one.
  dir.removeRecursively();
  testing::internal::CaptureStdout();
  const int status = R::run({"welm", "--render-ui", dir.path().toStdString()}, {&captionSettingsShots},
                            R::Extras{[] { return QImage(); }});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  for (const auto& shot : shots) {
    std::vector<double> lightness;
    for (const char* suffix : {"-light.png", "-dark.png"}) {
      const std::string file = shot.name + suffix;
      const QImage image(dir.filePath(QString::fromStdString(file)));
      ASSERT_FALSE(image.isNull()) << file;
      // Pictures have two pixels per point, so 500 by 380 points become 1000 by 760.
      EXPECT_EQ(image.size(), QSize(1000, 760)) << file;
      EXPECT_FALSE(R::isBlank(image)) << file;
      lightness.push_back(meanLightness(image));
    }
    // The suffix loop puts light at index 0 and dark at index 1.
    EXPECT_GT(lightness[0], lightness[1] + 0.3) << shot.name;  // the dark picture is drawn dark
  }
}

}  // namespace
}  // namespace welm
