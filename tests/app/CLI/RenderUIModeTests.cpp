#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

#include "ScopedEnv.h"
#include "WelmProcess.h"

namespace welm {
namespace {

TEST(RenderUI, TheProgramRendersWithoutADisplayOrASessionBus) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("ui"));
  // No display and no session bus: the program picks the offscreen platform itself.
  test::ScopedEnv env;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.set(name, std::nullopt);
  const auto run = test::runWelm({"--render-ui", out.toStdString()}, dir.path().toStdString());
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected;
  const char* signIn[] = {"signin-empty", "signin-code-typed", "signin-success-phone", "signin-success-email"};
  for (const char* suffix : {"-light", "-dark"}) {
    for (const char* name : signIn) expected.push_back((out + "/").toStdString() + name + suffix + ".png");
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
  // The sign-in shots are drawn 380 points wide at scale 2.
  for (std::size_t i = 0; i < shots; ++i) EXPECT_EQ(QImage(QString::fromStdString(expected[i])).width(), 760) << expected[i];
}

}  // namespace
}  // namespace welm
