#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

#include "ScopedEnv.h"
#include "WelmProcess.h"

namespace welm {
namespace {

double meanLightness(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      sum += image.pixelColor(x, y).lightnessF();
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

TEST(RenderUI, TheProgramRendersWithoutADisplayOrASessionBus) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("ui"));
  // No display and no session bus: the program picks the offscreen platform itself.
  test::ScopedEnv env;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.set(name, std::nullopt);
  const auto run = test::runWelm({"--render-ui", out.toStdString()}, dir.path().toStdString());
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected;
  const std::vector<std::string> onboarding{
      "onboarding-1-welcome",          "onboarding-2-microphone",           "onboarding-2b-microphone-denied",
      "onboarding-3-system-audio",     "onboarding-4-notifications",        "onboarding-4b-notifications-denied",
      "onboarding-5-calendar",         "onboarding-6-sign-in",              "onboarding-6b-sign-in-done",
      "onboarding-7-done"};
  const std::vector<std::string> signIn{"signin-empty", "signin-code-typed", "signin-success-phone",
                                        "signin-success-email"};
  for (const char* suffix : {"-light", "-dark"}) {
    for (const auto* names : {&onboarding, &signIn}) {
      for (const std::string& name : *names) expected.push_back((out + "/").toStdString() + name + suffix + ".png");
    }
  }
  const std::size_t shots = expected.size();
  for (const char* name : {"menubar-icon", "appicon-bundle", "contact-sheet"}) expected.push_back((out + "/").toStdString() + name + ".png");
  std::vector<std::string> lines;
  std::stringstream s(run.out);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
  for (const auto& path : expected) {
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "png") << path;
  }
  EXPECT_EQ(QImage(QString::fromStdString(expected[shots])).size(), QSize(528, 288));
  EXPECT_EQ(QImage(QString::fromStdString(expected[shots + 1])).size(), QSize(512, 512));
  // Drawn at scale 2: the onboarding window's 460 x 352, the sign-in window's 380 wide.
  for (std::size_t i = 0; i < shots; ++i) {
    const QImage image(QString::fromStdString(expected[i]));
    if (expected[i].find("/onboarding-") != std::string::npos) {
      EXPECT_EQ(image.size(), QSize(920, 704)) << expected[i];
    } else {
      EXPECT_EQ(image.width(), 760) << expected[i];
    }
  }
  // The dark pictures are darker than their light twins.
  const std::size_t perAppearance = shots / 2;
  for (std::size_t i = 0; i < perAppearance; ++i) {
    EXPECT_LT(meanLightness(QImage(QString::fromStdString(expected[i + perAppearance]))),
              meanLightness(QImage(QString::fromStdString(expected[i]))))
        << expected[i];
  }
}

}  // namespace
}  // namespace welm
