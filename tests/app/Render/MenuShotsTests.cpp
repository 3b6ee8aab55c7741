/*
 * Draws the menu popover in its many states and checks both the pixels and the widgets behind
 * them. A test picks a shot by name, draw() builds and renders it in one appearance, and the
 * widget is kept next to its image so that texts and child widgets can be looked up afterwards.
 * The appearance is one shared setting for the process, which draw() sets and then puts back to
 * light. Pictures have two pixels per point.
 */
#include <QFontInfo>
#include <algorithm>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <set>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "Design/WelmText.h"
#include "KVZCore/Design/DesignTokens.h"
#include "Menu/MenuBody.h"
#include "Render/MenuShots.h"
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

QColor canvas(bool dark) { return WelmColor(kvz::DesignTokens::popoverBackground).resolve(dark); }

// Holds the widget as well as the image, because tests search its children after drawing.
struct Drawn {
  std::unique_ptr<QWidget> widget;
  QImage image;
};

// The appearance is set before make(), so the widget is also built in it, and is reset to light so
// that later drawing does not inherit the dark one.
Drawn draw(const RenderUICLI::Shot& shot, bool dark) {
  WelmAppearance::instance().setDark(dark);
  Drawn drawn{shot.make(), {}};
  // A failed render becomes a null image, which the caller has to check. The fixed format gives
  // every image the same pixel layout for colour comparisons.
  drawn.image = RenderUICLI::renderOffscreen(*drawn.widget, canvas(dark)).value_or(QImage()).convertToFormat(QImage::Format_ARGB32);
  WelmAppearance::instance().setDark(false);
  return drawn;
}

// Returns a reference into the given vector, so that vector must outlive its use. An unknown name
// throws, which fails the test at once.
const RenderUICLI::Shot& named(const std::vector<RenderUICLI::Shot>& shots, const std::string& name) {
  for (const auto& shot : shots) {
    if (shot.name == name) return shot;
  }
  throw std::runtime_error("no shot " + name);
}

TEST(MenuShots, TwentyEightPopoverPicturesOnTheCanvasInBothAppearances) {
  const auto shots = menuShots();
  ASSERT_EQ(shots.size(), 28U);
  std::set<std::string> names;
  for (const auto& shot : shots) {
    EXPECT_EQ(shot.group, "메뉴");
    EXPECT_FALSE(shot.scrolls);
    // A set drops duplicates, so the count of 28 at the end proves that the names are distinct.
    names.insert(shot.name);
    for (const bool dark : {false, true}) {
      const Drawn drawn = draw(shot, dark);
      const QImage& image = drawn.image;
      ASSERT_FALSE(image.isNull()) << shot.name;
      EXPECT_EQ(image.width(), 600) << shot.name;
      EXPECT_FALSE(RenderUICLI::isBlank(image)) << shot.name;
      // The four corners must show bare canvas, which proves that the background reaches every
      // edge and that no content touches it.
      for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                  QPoint(image.width() - 1, image.height() - 1)}) {
        EXPECT_EQ(image.pixelColor(corner).rgb(), canvas(dark).rgb()) << shot.name << (dark ? " dark" : " light");
      }
    }
  }
  EXPECT_EQ(names.size(), 28U);
  // Spot checks on the order: an inserted or moved shot shifts these positions.
  EXPECT_EQ(shots[2].name, "menu-02b-signed-out-recording-waiting");
  EXPECT_EQ(shots[20].name, "menu-18c-no-sound-server-idle");
  EXPECT_EQ(shots[22].name, "menu-21-recording-captions-on");
  EXPECT_EQ(shots[23].name, "menu-20-calendar-meeting-now");
  EXPECT_EQ(shots[25].name, "menu-19c-update-waits-for-recording");
}

// No sound server: the popover names the server and offers no settings program.
TEST(MenuShots, WithoutASoundServerThePopoverNamesItAndAsksForNoPermission) {
  for (const bool dark : {false, true}) {
    // The temporary list lives until the end of this full statement, long enough for the reference
    // from named() to be drawn.
    const Drawn drawn = draw(named(menuShots(), "menu-18c-no-sound-server-idle"), dark);
    QStringList shown;
    for (auto* text : drawn.widget->findChildren<WelmText*>()) {
      // isVisibleTo() tells whether the text would show if the popover were shown. isVisible()
      // would be false for everything in a widget that is not on screen.
      if (text->isVisibleTo(drawn.widget.get())) shown << text->text();
    }
    const QString all = shown.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("사운드 서버가 꺼져 있어요"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("사운드 서버가 켜지면 바로 시작할 수 있어요."))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("허용"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("설정 열기"))) << all.toStdString();
  }
}

TEST(MenuShots, RecordingTimerIsDrawnInTheSignalTextColour) {
  const auto shots = menuShots();
  for (const bool dark : {false, true}) {
    const Drawn drawn = draw(named(shots, "menu-05-recording"), dark);
    auto* timer = drawn.widget->findChild<WelmText*>(QStringLiteral("timer"));
    // Stops here when the label is missing, since the lines below use the pointer.
    ASSERT_TRUE(timer && timer->isVisibleTo(drawn.widget.get()));
    EXPECT_EQ(timer->text(), QStringLiteral("00:12:34"));
    // Converts the label's place from points to pixels: a label at (10, 20) starts at pixel (20,
    // 40).
    const QRect area(timer->mapTo(drawn.widget.get(), QPoint(0, 0)) * 2, timer->size() * 2);
    const QColor signal = WelmColor::signalText().resolve(dark);
    // Counts exact matches only. Smoothed glyph edges blend with the background and do not count,
    // so the limit of 50 concerns fully covered pixels.
    int hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) hits += drawn.image.pixelColor(x, y).rgb() == signal.rgb() ? 1 : 0;
    }
    EXPECT_GT(hits, 50) << (dark ? "dark" : "light");
  }
}

TEST(MenuShots, SignedOutHasNoRecordButtonAndCaptionsFollowTheSystemBut21) {
  const auto shots = menuShots();
  const Drawn signedOut = draw(named(shots, "menu-02-signed-out"), false);
  // The button exists in the signed-out popover and is merely hidden, so the lookup works and
  // visibility is the thing to test.
  EXPECT_FALSE(signedOut.widget->findChild<QWidget*>(QStringLiteral("recordButton"))->isVisibleTo(signedOut.widget.get()));
  EXPECT_TRUE(signedOut.widget->findChild<QWidget*>(QStringLiteral("signInCard"))->isVisibleTo(signedOut.widget.get()));
  const Drawn recording = draw(named(shots, "menu-05-recording"), false);
  EXPECT_FALSE(recording.widget->findChild<QWidget*>(QStringLiteral("captionRow"))->isVisibleTo(recording.widget.get()));
  const Drawn captions = draw(named(shots, "menu-21-recording-captions-on"), false);
  EXPECT_TRUE(captions.widget->findChild<QWidget*>(QStringLiteral("captionRow"))->isVisibleTo(captions.widget.get()));
}

TEST(MenuShots, EveryVisibleTextIsDrawnByItsOwnFontWithoutMissingGlyphs) {
  for (const auto& shot : menuShots()) {
    const Drawn drawn = draw(shot, false);
    for (const WelmText* text : drawn.widget->findChildren<WelmText*>()) {
      if (!text->isVisibleTo(drawn.widget.get()) || text->text().isEmpty()) continue;
      const QFontMetrics metrics(text->textFont());
      // Goes by whole code points, so a character stored as two UTF-16 units is looked up once and
      // correctly.
      for (const uint code : text->text().toUcs4()) {
        EXPECT_TRUE(metrics.inFontUcs4(code)) << shot.name << ": U+" << std::hex << code << " in "
                                              << text->text().toStdString();
      }
      const QList<uint> codes = text->text().toUcs4();
      // The range covers the composed Hangul syllables, from U+AC00 to U+D7A3. One of them is
      // enough to require the Korean font.
      const bool hangul = std::any_of(codes.begin(), codes.end(), [](uint c) { return c >= 0xAC00 && c <= 0xD7A3; });
      if (hangul) {
        // QFontInfo reports the font actually in use, while the QFont holds only the requested
        // family, which could have been substituted.
        EXPECT_EQ(QFontInfo(text->textFont()).family(), QStringLiteral("Noto Sans CJK KR")) << shot.name;
      }
    }
  }
}

}  // namespace
}  // namespace welm
