#include <QFileInfo>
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
  const char* notes[] = {"note-01-loaded", "note-02-processing", "note-03-failed", "note-04-loading",
                         "note-05-nothing-in-it", "note-06-renaming-speaker", "note-07-copied",
                         "note-08-long-title-korean", "note-09-long-title-english", "notes-01-list",
                         "notes-02-empty", "notes-03-no-results", "notes-04-other-row-selected"};
  for (const char* suffix : {"-light", "-dark"}) {
    for (const char* name : signIn) expected.push_back((out + "/").toStdString() + name + suffix + ".png");
    for (const char* name : notes) expected.push_back((out + "/").toStdString() + name + suffix + ".png");
  }
  const std::size_t shots = expected.size();
  for (const char* name : {"menubar-icon", "appicon-bundle", "contact-sheet", "contact-sheet-2"}) expected.push_back((out + "/").toStdString() + name + ".png");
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
  // The sign-in shots are drawn 380 points wide at scale 2, note shots 520, list shots 860 x 620.
  for (std::size_t i = 0; i < shots; ++i) {
    const QImage image(QString::fromStdString(expected[i]));
    const auto name = QFileInfo(QString::fromStdString(expected[i])).fileName();
    if (name.startsWith(QStringLiteral("notes-"))) {
      EXPECT_EQ(image.size(), QSize(1720, 1240)) << expected[i];
    } else if (name.startsWith(QStringLiteral("note-"))) {
      EXPECT_EQ(image.width(), 1040) << expected[i];
      EXPECT_GE(image.height(), 760) << expected[i];
    } else {
      EXPECT_EQ(image.width(), 760) << expected[i];
    }
  }
}

}  // namespace
}  // namespace welm
