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
  for (const char* name : {"menubar-icon", "appicon-bundle", "contact-sheet"}) expected.push_back((out + "/").toStdString() + name + ".png");
  std::vector<std::string> lines;
  std::stringstream s(run.out);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
  for (const auto& path : expected) {
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "png") << path;
  }
  EXPECT_EQ(QImage(QString::fromStdString(expected[0])).size(), QSize(528, 288));
  EXPECT_EQ(QImage(QString::fromStdString(expected[1])).size(), QSize(512, 512));
}

}  // namespace
}  // namespace welm
