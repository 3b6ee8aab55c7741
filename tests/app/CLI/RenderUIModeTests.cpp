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
  const std::vector<std::string> menu = {"menu-01-onboarding-pending",
                                         "menu-02-signed-out",
                                         "menu-03-idle-empty",
                                         "menu-04-idle-with-notes",
                                         "menu-05-recording",
                                         "menu-06-recording-system-silent",
                                         "menu-07-recording-mic-silent",
                                         "menu-08-recording-no-system-audio",
                                         "menu-09-uploading",
                                         "menu-10-queued-offline",
                                         "menu-11-quota-exceeded",
                                         "menu-12-processing",
                                         "menu-13-processing-summarizing",
                                         "menu-14-note-ready",
                                         "menu-15-note-ready-notifications-off",
                                         "menu-16-note-failed",
                                         "menu-17-notifications-not-asked",
                                         "menu-18-all-permissions-denied",
                                         "menu-18b-microphone-denied-idle",
                                         "menu-19-update-and-flash",
                                         "menu-21-recording-captions-on",
                                         "menu-20-calendar-meeting-now"};
  const std::vector<std::string> signIn = {"signin-empty", "signin-code-typed", "signin-success-phone",
                                           "signin-success-email"};
  std::vector<int> widths;
  for (const char* suffix : {"-light", "-dark"}) {
    for (const auto& name : menu) {
      expected.push_back((out + "/").toStdString() + name + suffix + ".png");
      widths.push_back(600);  // the popover's 300 points at scale 2
    }
    for (const auto& name : signIn) {
      expected.push_back((out + "/").toStdString() + name + suffix + ".png");
      widths.push_back(760);  // 380 points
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
  for (std::size_t i = 0; i < shots; ++i) EXPECT_EQ(QImage(QString::fromStdString(expected[i])).width(), widths[i]) << expected[i];
}

}  // namespace
}  // namespace welm
