/*
 * Starts the program once in its UI drawing mode and checks the PNG files whose paths it prints. A
 * table of shot names and size checks drives the test: the names, in table order, give the
 * expected output, with all light shots first, then the dark ones, then two icons and at least one
 * contact sheet. The printed order is compared exactly, so a new shot must stand in the table
 * where the program prints it. The same order lets the test find a shot's size check and its dark
 * twin by index alone.
 */
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sstream>

#include "ScopedEnv.h"
#include "WelmProcess.h"

namespace welm {
namespace {

// Samples every fourth pixel in both directions, about one in sixteen, which is enough to tell
// light from dark: a 600 by 400 image gives 150 * 100 = 15000 samples. An image that could not be
// loaded has no pixels and gives 0 instead of a division by zero.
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

// One row of the provider table: its shot names in order and what each image's size must be
// (shots are drawn at scale 2).
struct ShotRow {
  // The order matters, because the expected list of paths is built from it. The appearance suffix
  // and the extension are added later, so they don't belong here.
  std::vector<std::string> names;
  // The second argument only labels a failure; the test passes the whole path of the picture.
  std::function<void(const QImage&, const std::string&)> checkSize;
};

std::vector<ShotRow> shotRows() {
  // Makes a check for rows whose height varies with the content. The returned function keeps its
  // own copy of the number, since it is called long after this helper has returned.
  const auto width = [](int pixels) {
    return [pixels](const QImage& image, const std::string& name) { EXPECT_EQ(image.width(), pixels) << name; };
  };
  return {
      {{"menu-01-onboarding-pending", "menu-02-signed-out", "menu-02b-signed-out-recording-waiting", "menu-03-idle-empty", "menu-04-idle-with-notes",
        "menu-05-recording", "menu-06-recording-system-silent", "menu-07-recording-mic-silent",
        "menu-08-recording-no-system-audio", "menu-09-uploading", "menu-10-queued-offline", "menu-11-quota-exceeded",
        "menu-12-processing", "menu-13-processing-summarizing", "menu-14-note-ready",
        "menu-15-note-ready-notifications-off", "menu-16-note-failed", "menu-17-notifications-not-asked",
        "menu-18-all-permissions-denied", "menu-18b-microphone-denied-idle",
        "menu-18c-no-sound-server-idle", "menu-19-update-and-flash",
        "menu-21-recording-captions-on", "menu-20-calendar-meeting-now", "menu-19b-update-downloading",
        "menu-19c-update-waits-for-recording", "menu-22-signed-out-while-recording", "menu-23-long-note-title"},
       width(600)},  // the popover's 300 points
      {{"onboarding-1-welcome", "onboarding-2-microphone", "onboarding-2b-microphone-denied",
        "onboarding-2c-no-sound-server", "onboarding-3-system-audio", "onboarding-4-notifications", "onboarding-4b-notifications-denied",
        "onboarding-5-calendar", "onboarding-6-sign-in", "onboarding-6b-sign-in-done", "onboarding-7-done"},
       [](const QImage& image, const std::string& name) { EXPECT_EQ(image.size(), QSize(920, 704)) << name; }},
      {{"signin-empty", "signin-code-typed", "signin-waiting-browser", "signin-pairing",
        "signin-success-phone", "signin-success-email"}, width(760)},
      {{"note-01-loaded", "note-02-processing", "note-03-failed", "note-04-loading", "note-05-nothing-in-it",
        "note-06-renaming-speaker", "note-07-copied", "note-08-long-title-korean", "note-09-long-title-english",
        "note-10-long-speaker-name", "note-11-unbroken-turn-text"},
       [](const QImage& image, const std::string& name) {
         EXPECT_EQ(image.width(), 1040) << name;  // 520 points, the whole note's height
         // The height grows with the note, so it has only a lower bound: 760 pixels are 380 points
         // at scale 2.
         EXPECT_GE(image.height(), 760) << name;
       }},
      {{"notes-01-list", "notes-02-empty", "notes-03-no-results", "notes-04-other-row-selected",
        "notes-05-search-failed", "notes-06-long-speaker-name"},
       [](const QImage& image, const std::string& name) { EXPECT_EQ(image.size(), QSize(1720, 1240)) << name; }},
      {{"caption-01-volatile", "caption-02-final", "caption-03-waiting", "caption-04-error", "caption-05-unsupported"},
       width(720)},  // the panel's 360 points
      {{"caption-06-settings-language", "caption-07-settings-download"},
       [](const QImage& image, const std::string& name) { EXPECT_EQ(image.size(), QSize(1000, 760)) << name; }},
      {{"caption-08-cleaned-waiting", "caption-09-cleaned-working", "caption-10-cleaned-server",
        "caption-11-cleaned-on-device", "caption-12-cleaned-mixed", "caption-13-cleaned-after-stop",
        "caption-14-cleaned-long-meeting", "caption-15-long-lines", "caption-16-long-lines-cleaned",
        "caption-17-long-lines-small-screen"},
       width(720)},  // the panel's 360 points
  };
}

TEST(RenderUI, TheProgramRendersWithoutADisplayOrASessionBus) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("ui"));
  // No display and no session bus: the program picks the offscreen platform itself.
  test::ScopedEnv env;
  // Setting no value takes the variable out of the environment the child inherits.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.set(name, std::nullopt);
  const auto run = test::runWelm({"--render-ui", out.toStdString()}, dir.path().toStdString());
  EXPECT_EQ(run.status, 0) << run.err;

  const std::string folder = (out + "/").toStdString();
  std::vector<std::string> expected;
  // Runs parallel to the shots in the expected list. The pointers lead into the table declared
  // next, which is const and so never moves its rows. The icons get no entry here.
  std::vector<const ShotRow*> rowOf;
  const std::vector<ShotRow> rows = shotRows();
  for (const char* suffix : {"-light", "-dark"}) {
    for (const ShotRow& row : rows) {
      for (const std::string& name : row.names) {
        expected.push_back(folder + name + suffix + ".png");
        rowOf.push_back(&row);
      }
    }
  }
  // Taken before the icons are appended, so this is both the number of shots and the index of the
  // first icon.
  const std::size_t shots = expected.size();
  for (const char* name : {"menubar-icon", "appicon-bundle"}) expected.push_back(folder + name + ".png");

  std::vector<std::string> lines;
  std::stringstream s(run.out);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  // Strictly greater, so at least one contact sheet is required. Stopping here also keeps the
  // iterator range below inside the printed lines.
  ASSERT_GT(lines.size(), expected.size());
  // Contact sheets close the list; how many depends on the number of shots.
  for (std::size_t i = expected.size(); i < lines.size(); ++i) {
    EXPECT_TRUE(QFileInfo(QString::fromStdString(lines[i])).fileName().startsWith("contact-sheet")) << lines[i];
  }
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  for (const auto& path : lines) {
    // The format comes back empty when a file is absent or unreadable, so this also proves that
    // each printed path exists.
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "png") << path;
  }
  // The menu bar icon sits right after the last shot and the application icon follows it.
  EXPECT_EQ(QImage(QString::fromStdString(expected[shots])).size(), QSize(528, 288));
  EXPECT_EQ(QImage(QString::fromStdString(expected[shots + 1])).size(), QSize(512, 512));
  for (std::size_t i = 0; i < shots; ++i) rowOf[i]->checkSize(QImage(QString::fromStdString(expected[i])), expected[i]);
  // The dark pictures are darker than their light twins.
  const std::size_t perAppearance = shots / 2;
  // With the 79 names above there are 158 shots, so expected[0] is the first menu in light and
  // expected[79] is the same menu in dark.
  for (std::size_t i = 0; i < perAppearance; ++i) {
    EXPECT_LT(meanLightness(QImage(QString::fromStdString(expected[i + perAppearance]))),
              meanLightness(QImage(QString::fromStdString(expected[i]))))
        << expected[i];
  }
}

}  // namespace
}  // namespace welm
