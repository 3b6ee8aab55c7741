/*
 * Runs the picture-rendering mode in process with small made-up shots and checks its exit status,
 * printed paths, error lines and files. A provider returns shots, each with a function that builds
 * a widget; the mode draws them in light and dark and then writes icons and contact sheets. Test
 * widgets record in a shared log whether they were ever shown, which reveals the drawing route
 * taken. The last tests call the blank check and the sheet layout directly, with sizes that can be
 * worked out by hand.
 */
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Design/WelmCard.h"
#include "Design/WelmColor.h"
#include "Design/WelmFont.h"
#include "Design/WelmText.h"
#include "KVZCore/Design/DesignTokens.h"
#include "LaunchMode.h"
#include "Render/RenderShotProviders.h"
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

namespace R = RenderUICLI;

// Remembers whether its widget was ever shown.
struct ShowLog {
  // Keyed by shot name. An entry starts as false when the widget is built and turns true on its
  // first show event.
  std::map<std::string, bool> shown;
};

// A widget with a chosen size that paints five colour stripes or nothing at all, so a test can
// decide whether its picture counts as blank.
class Watched : public QWidget {
 public:
  Watched(ShowLog& log, std::string name, QSize size, bool colourful)
      : log_(log), name_(std::move(name)), size_(size), colourful_(colourful) {
    // Building another widget under the same name resets the entry, so the log speaks for the
    // latest one.
    log_.shown[name_] = false;
  }
  // The size hint decides the fitting size, so a hint of 0 by 0 produces a shot that cannot be
  // rendered.
  QSize sizeHint() const override { return size_; }

 protected:
  void showEvent(QShowEvent*) override { log_.shown[name_] = true; }
  void paintEvent(QPaintEvent*) override {
    if (!colourful_) return;  // one colour: the canvas only
    QPainter painter(this);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::black, Qt::white};
    // The extra pixel closes gaps left by integer division. At width 52 the third stripe starts at
    // 20 and the fourth at 31, so a width of 10 would leave column 30 unpainted.
    for (int i = 0; i < 5; ++i) painter.fillRect(i * width() / 5, 0, width() / 5 + 1, height(), colours[i]);
  }

 private:
  ShowLog& log_;
  std::string name_;
  QSize size_;
  bool colourful_;
};

// The log is captured by reference and must outlive the shot, so tests declare it before their
// providers. `name` is copied, not moved, because the lambda needs it too.
R::Shot watchedShot(ShowLog& log, std::string name, std::string group, QSize size, bool colourful, bool scrolls = false) {
  return {name, std::move(group), scrolls, [&log, name, size, colourful] {
            return std::make_unique<Watched>(log, name, size, colourful);
          }};
}

struct ModeRun {
  int status;
  std::string out;
  std::string err;
  // Splits the captured output into lines without their newlines. A final newline adds no empty
  // entry.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::stringstream s(out);
    for (std::string line; std::getline(s, line);) result.push_back(line);
    return result;
  }
};

ModeRun runMode(const cli::Arguments& arguments, const std::vector<R::ShotProvider>& providers,
            const R::Extras& extras = R::defaultExtras()) {
  // Both captures start before the run and are collected after it, so the output does not mix with
  // the test's own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = R::run(arguments, providers, extras);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {status, out, err};
}

QColor canvas(bool dark) { return WelmColor(kvz::DesignTokens::popoverBackground).resolve(dark); }

TEST(RenderUI, DispatcherRowSitsAfterTheSessionModes) {
  // The session modes win even when they follow the flag. The flag must match exactly: a joined
  // value or other capitals start the normal application.
  EXPECT_EQ(chooseLaunchMode({"welm", "--render-ui", "out"}), LaunchMode::renderUI);
  EXPECT_EQ(chooseLaunchMode({"welm", "--render-ui", "--list-sessions"}), LaunchMode::listSessions);
  EXPECT_EQ(chooseLaunchMode({"welm", "--render-ui", "--meet-spool-report"}), LaunchMode::meetSpoolReport);
  EXPECT_EQ(chooseLaunchMode({"welm", "--render-ui=out"}), LaunchMode::application);
  EXPECT_EQ(chooseLaunchMode({"welm", "--Render-UI"}), LaunchMode::application);
}

TEST(RenderUI, GoodShotsAre2xTheirFittingSizeOnTheCanvasAndAFailedShotIsLeftOut) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("proof"));
  ShowLog log;
  const std::vector<R::ShotProvider> providers{
      [&log] {
        std::vector<R::Shot> shots;
        shots.push_back({"card", "메뉴", false, [] {
                           auto card = std::make_unique<WelmCard>();
                           card->contentLayout()->addWidget(
                               new WelmText(QStringLiteral("녹음할 준비가 됐어요"), WelmFont::body(), WelmColor::ink()));
                           return std::unique_ptr<QWidget>(std::move(card));
                         }});
        // The zero-sized shot is the failing one. It must cost its two pictures and the exit
        // status, but not the other files.
        shots.push_back(watchedShot(log, "zero", "메뉴", QSize(0, 0), true));
        shots.push_back(watchedShot(log, "plain", "준비", QSize(40, 30), false));
        return shots;
      },
      [&log] {
        std::vector<R::Shot> shots;
        shots.push_back(watchedShot(log, "colourful", "회의록", QSize(50, 20), true));
        shots.push_back(watchedShot(log, "scrolling", "자막", QSize(50, 20), true, true));
        return shots;
      },
  };
  const ModeRun run = runMode({"welm", "--render-ui", out.toStdString()}, providers);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("failed to render zero-light\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("failed to render zero-dark\n"), std::string::npos) << run.err;

  // The printed order is by appearance first and then by shot across the providers, with `zero`
  // absent. The extra files follow in a fixed order.
  std::vector<std::string> expected;
  for (const char* suffix : {"light", "dark"}) {
    for (const char* name : {"card", "plain", "colourful", "scrolling"}) {
      expected.push_back((out + "/").toStdString() + name + "-" + suffix + ".png");
    }
  }
  for (const char* extra : {"menubar-icon", "appicon-bundle", "contact-sheet", "contact-sheet-2"}) {
    expected.push_back((out + "/").toStdString() + extra + ".png");
  }
  EXPECT_EQ(run.lines(), expected);
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/zero-light.png")));

  // A one-colour picture is drawn again through a window; a scrolling shot only ever that way;
  // a good offscreen picture never shows a window.
  EXPECT_TRUE(log.shown["plain"]);
  EXPECT_TRUE(log.shown["scrolling"]);
  EXPECT_FALSE(log.shown["colourful"]);

  for (const bool dark : {false, true}) {
    // Rebuilds the content of the `card` shot, so the expected size comes from the same fonts and
    // is not a fixed number.
    WelmCard probe;
    probe.contentLayout()->addWidget(new WelmText(QStringLiteral("녹음할 준비가 됐어요"), WelmFont::body(), WelmColor::ink()));
    const QSize fitting = R::fittingSize(probe);
    const QImage card(out + (dark ? QStringLiteral("/card-dark.png") : QStringLiteral("/card-light.png")));
    EXPECT_EQ(card.size(), fitting * 2);
    EXPECT_EQ(card.pixelColor(0, 0), canvas(dark));  // outside the rounded corner
    // The sample is taken 18 pixels below the middle, to hit the card's fill and not its text.
    EXPECT_EQ(card.pixelColor(card.width() / 2, card.height() / 2 + 18), WelmColor::card().resolve(dark));
    // The one-colour shot was redrawn through a window, yet keeps the same scale: 40 by 30 becomes
    // 80 by 60.
    EXPECT_EQ(QImage(out + (dark ? QStringLiteral("/plain-dark.png") : QStringLiteral("/plain-light.png"))).size(), QSize(80, 60));
  }

  // Sheet 1: 8 shots and 2 icons in rows of 7; sheet 2: the note and caption shots only.
  const QImage sheet(out + QStringLiteral("/contact-sheet.png"));
  EXPECT_EQ(sheet.width(), 2380);
  const QImage sheet2(out + QStringLiteral("/contact-sheet-2.png"));
  // Four cells do not fill the row, but the sheet stays seven cells wide: 7 * 340 = 2380.
  EXPECT_EQ(sheet2.width(), 2380);
  EXPECT_EQ(sheet2.height(), 40 + 38);  // one row of 4 cells, 40 pixels tall
}

TEST(RenderUI, UnwritableTargetsGetOneLineEachAndNoAppIconMeansNoFile) {
  QTemporaryDir dir;
  ShowLog log;
  // A folder where the light picture should go: it cannot be written over.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("colourful-light.png")));
  const std::vector<R::ShotProvider> providers{[&log] {
    return std::vector<R::Shot>{watchedShot(log, "colourful", "메뉴", QSize(50, 20), true)};
  }};
  // The null icon leaves out the app icon file without counting as an error.
  const ModeRun run = runMode({"welm", "--render-ui", dir.path().toStdString()}, providers, R::Extras{[] { return QImage(); }});
  EXPECT_EQ(run.status, 1);
  const std::string prefix = "cannot write " + dir.filePath(QStringLiteral("colourful-light.png")).toStdString() + ": ";
  // Only the start is compared, because the text after the colon is the reason for the failure and
  // may vary.
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  const std::string base = dir.path().toStdString() + "/";
  // The dark picture is still written after the light one failed. There is no second sheet, as the
  // only shot belongs to the menu group.
  EXPECT_EQ(run.lines(), (std::vector<std::string>{base + "colourful-dark.png", base + "menubar-icon.png",
                                                   base + "contact-sheet.png"}));
}

TEST(RenderUI, ArgumentsChooseFolderAndAppearances) {
  QTemporaryDir dir;
  // The working folder belongs to the whole process, so it is kept here and restored at the end.
  // The cases need it because they use relative paths.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  ShowLog log;
  const std::vector<R::ShotProvider> providers{[&log] {
    return std::vector<R::Shot>{watchedShot(log, "s", "메뉴", QSize(50, 20), true)};
  }};
  const R::Extras none{[] { return QImage(); }};
  // With no folder given, output goes to ./ui-proof. `dark` must be lower case, as `Dark` counts
  // as light; a missing value gives both appearances; and the option may stand before the flag.
  const struct {
    cli::Arguments arguments;
    std::vector<std::string> shots;
  } cases[] = {
      {{"welm", "--render-ui"}, {"./ui-proof/s-light.png", "./ui-proof/s-dark.png"}},
      {{"welm", "--render-ui", "--appearance", "dark"}, {"./ui-proof/s-dark.png"}},
      {{"welm", "--render-ui", "here", "--appearance", "light"}, {"here/s-light.png"}},
      {{"welm", "--render-ui", "here", "--appearance", "Dark"}, {"here/s-light.png"}},
      {{"welm", "--appearance", "dark", "--render-ui", "here"}, {"here/s-dark.png"}},
      {{"welm", "--render-ui", "here", "--appearance"}, {"here/s-light.png", "here/s-dark.png"}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ModeRun run = runMode(c.arguments, providers, none);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = run.lines();
    ASSERT_GE(lines.size(), c.shots.size());
    // The icons and the sheet are listed after the shots, so only the leading lines are compared.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(c.shots.size())), c.shots);
    for (const auto& path : c.shots) EXPECT_TRUE(QFile::exists(QString::fromStdString(path))) << path;
  }
  // Arguments without the render flag give status 2, which differs from the 1 of a failed run.
  EXPECT_EQ(runMode({"welm", "--capture-test"}, providers, none).status, 2);

  // A folder cannot be created below a plain file whatever the user's rights, so this failure is
  // reliable.
  QFile file(QStringLiteral("a-file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const ModeRun blocked = runMode({"welm", "--render-ui", "a-file/sub"}, providers, none);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("cannot create a-file/sub: ", 0), 0u) << blocked.err;
  EXPECT_EQ(blocked.out, "");
  QDir::setCurrent(previous);
}

TEST(RenderUI, IsBlankNeedsThreePixelsAndFourColoursOnTheGrid) {
  // Paints up to four colours over white. Each fill runs past the right edge and the next covers
  // part of it: at 48 wide with four colours the borders lie at 12, 24 and 36.
  const auto filled = [](QSize size, int colours) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::black};
    for (int i = 1; i < colours; ++i) {
      painter.fillRect(i * size.width() / colours, 0, size.width(), size.height(), palette[i - 1]);
    }
    return image;
  };
  // A side of two pixels is blank even with four colours. At 48 by 48, three colours are still
  // blank and four are not, while 3 by 3 passes on size but fails on colours.
  const struct {
    QImage image;
    bool blank;
  } cases[] = {
      {QImage(), true},
      {filled({2, 50}, 4), true},
      {filled({50, 2}, 4), true},
      {filled({48, 48}, 1), true},
      {filled({48, 48}, 3), true},
      {filled({48, 48}, 4), false},
      {filled({3, 3}, 3), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(R::isBlank(cases[i].image), cases[i].blank);
  }
}

TEST(RenderUI, ContactSheetGeometry) {
  EXPECT_FALSE(R::contactSheet({}).has_value());
  const auto image = [](int width, int height) {
    QImage i(width, height, QImage::Format_ARGB32);
    i.fill(Qt::red);
    return i;
  };
  // Wide images shrink, here from 648 to 324, and narrow ones are not enlarged. A null image gives
  // 1, which avoids dividing by its zero width.
  EXPECT_DOUBLE_EQ(R::sheetScale(image(648, 10)), 0.5);
  EXPECT_DOUBLE_EQ(R::sheetScale(image(100, 10)), 1.0);
  EXPECT_DOUBLE_EQ(R::sheetScale(QImage()), 1.0);
  std::vector<R::SheetEntry> entries;
  for (int i = 0; i < 7; ++i) entries.push_back({QStringLiteral("메뉴 / a"), image(648, 200)});  // 100 tall once scaled
  // The eighth entry no longer fits in the seven columns and opens a second row.
  entries.push_back({QStringLiteral("아이콘 / b"), image(100, 60)});
  const auto sheet = R::contactSheet(entries);
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(sheet->width(), 2380);
  // Each row is as tall as its tallest scaled image plus 38 for the margin and label: 138 + 98 =
  // 236.
  EXPECT_EQ(sheet->height(), (100 + 38) + (60 + 38));
  // The first cell's image is centred in its 340 cell, standing 32 above the row's bottom.
  const QImage s = sheet->convertToFormat(QImage::Format_ARGB32);
  // The first row ends at 138 and the image 32 above that, at 106, so y = 105 is still red and y =
  // 107 is background.
  EXPECT_EQ(s.pixelColor(170, 138 - 33), QColor(Qt::red));
  EXPECT_EQ(s.pixelColor(170, 138 - 31).rgb(), QColor::fromRgbF(0.88f, 0.88f, 0.88f).rgb());
  // An image 324 wide centred in a 340 cell leaves 8 on each side, so x = 7 is the last background
  // column.
  EXPECT_EQ(s.pixelColor(7, 50).rgb(), QColor::fromRgbF(0.88f, 0.88f, 0.88f).rgb());
  const QImage icons = R::drawMenuBarIcons();
  EXPECT_EQ(icons.size(), QSize(528, 288));
}

}  // namespace
}  // namespace welm
