/*
 * Checks the panel as a window: its flags and stacking, where it opens, how its position is saved
 * and restored, and what closing it does. The fixture tests go through the caption controller,
 * which makes the panel on the first show and reuses it after a hide. The placement tests at the
 * end need no window, as they pass plain rectangles to the functions that choose and correct a
 * position.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "CaptionPanelRig.h"
#include "Captions/CaptionPanelPlacement.h"
#include "Design/WelmAppearance.h"

namespace welm::test {
namespace {

class CaptionPanelWindowTest : public CaptionPanelRig {
 protected:
  QRect primaryArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // Reads the panel's current size, so a panel must already exist. In an area at (0, 28) of 1920
  // by 1052, a 360 by 200 panel gives x = (1920 - 360) / 2 = 780 and y = 28 + 1052 - 80 - 200 =
  // 800.
  QPoint placedOrigin() const {
    const QRect area = primaryArea();
    return {area.x() + (area.width() - panel()->width()) / 2, area.y() + area.height() - 80 - panel()->height()};
  }
};

TEST_F(CaptionPanelWindowTest, TheWindowFloatsWithoutFocusAndIsMadeOnce) {
  EXPECT_EQ(panel(), nullptr);
  captions->showPanel(false);
  ASSERT_NE(panel(), nullptr);
  CaptionPanelWindow* window = panel();
  const Qt::WindowFlags flags = window->windowFlags();
  for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint)) << "above the others only while recording";
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->width(), 360);
  EXPECT_EQ(window->height(), body()->fittingHeight());
  EXPECT_EQ(window->pos(), placedOrigin());
  EXPECT_TRUE(captions->panelVisible());

  // Moved off its default place first, so that a second show that placed the window again would be
  // noticed.
  window->move(window->pos() + QPoint(-30, -40));
  const QPoint moved = window->pos();
  captions->showPanel(false);  // while shown
  EXPECT_EQ(panel(), window);
  EXPECT_EQ(window->pos(), moved);
  captions->hidePanel();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(captions->panelVisible());
  // defaults() opens the settings file anew, so this reads what was stored and not a value kept by
  // the panel.
  EXPECT_EQ(defaults().value(CaptionPanelWindow::positionKey()).toPoint(), moved) << "saved on hide";
  captions->showPanel(false);  // after a hide
  EXPECT_EQ(panel(), window);
  EXPECT_EQ(window->pos(), moved);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
}

TEST_F(CaptionPanelWindowTest, ItFloatsAboveTheOthersOnlyWhileARecordingRuns) {
  showWhileRecording();
  CaptionPanelWindow* window = panel();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  window->move(window->pos() + QPoint(-30, -40));
  // Where it is: its content may change height, which keeps the bottom edge.
  const auto place = [window] { return QPoint(window->x(), window->geometry().bottom()); };
  const QPoint moved = place();

  // Stopped: it stays open for the final cleanup, where it was, at normal stacking.
  captions->recordingStopped();
  EXPECT_EQ(panel(), window);
  // QWidget::setWindowFlags() hides a shown widget, so visibility is checked again after the
  // stacking changes.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(captions->panelVisible());
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(window->windowFlags().testFlag(flag)) << flag;
  }
  EXPECT_EQ(place(), moved);

  // The next recording lifts it again; a hidden panel keeps the state for its next show.
  captions->recordingWillStart();
  captions->recordingStarted();
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(place(), moved);
  captions->hidePanel();
  // The stop comes while the panel is hidden, so the next show must already have the normal
  // stacking.
  captions->recordingStopped();
  captions->showPanel(false);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());
}

TEST_F(CaptionPanelWindowTest, AnAppearanceSwitchRepaintsTheShownPanelInPlace) {
  captions->showPanel(false);
  CaptionPanelWindow* window = panel();
  CaptionPanelBody* shownBody = body();
  const QColor light = window->grab().toImage().pixelColor(window->width() / 2, 3);
  WelmAppearance::instance().setDark(true);
  const QColor dark = window->grab().toImage().pixelColor(window->width() / 2, 3);
  // The appearance is shared by the whole process, so it is set back before the checks, and a
  // failure here can't leave later tests dark.
  WelmAppearance::instance().setDark(false);
  EXPECT_EQ(panel(), window);
  EXPECT_EQ(body(), shownBody);
  EXPECT_LT(dark.lightnessF(), light.lightnessF());
}

TEST_F(CaptionPanelWindowTest, APositionIsRestoredInTheNextRunUnlessItIsNoneOrOffScreen) {
  const QRect area = primaryArea();
  struct Case {
    const char* name;
    QVariant saved;
    bool restored;
  };
  const QPoint inside = area.topLeft() + QPoint(40, 50);
  const std::vector<Case> cases{
      {"a position on the screen", inside, true},
      {"(0, 0) counts as none", QPoint(0, 0), false},
      {"off every screen", QPoint(-5000, -5000), false},
      {"not a position", QStringLiteral("12 34"), false},
  };
  // Each round writes its own saved value before making new controllers, which also overwrites the
  // position stored by the hide of the round before. The string case ends up at the default place
  // like (0, 0), since a QVariant that can't convert to a point yields QPoint(), which is (0, 0).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults().setValue(CaptionPanelWindow::positionKey(), c.saved);
    makeControllers();
    captions->showPanel(false);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->pos(), c.restored ? inside : placedOrigin());
    captions->hidePanel();
  }
}

TEST_F(CaptionPanelWindowTest, AWindowManagerCloseHidesThroughTheController) {
  showWhileRecording();
  EXPECT_TRUE(cleanup->isChecking());
  CaptionPanelWindow* window = panel();
  // close() returns false when the close event is ignored, yet the window must end up hidden.
  // Checking panelVisible() as well shows that the controller knows about it, so the later show
  // works on the same window.
  EXPECT_FALSE(window->close()) << "the close is refused";
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(captions->panelVisible());
  EXPECT_FALSE(cleanup->isChecking()) << "the cleanup timer stops with the panel";
  EXPECT_TRUE(captions->isRunning()) << "captions go on";
  captions->showPanel(true);
  EXPECT_EQ(panel(), window);
  EXPECT_TRUE(window->isVisible());
}

TEST(CaptionPanelPlacement, CentredEightyAboveTheBottomOrWhereItWasLeftMovedOntoItsScreen) {
  const QSize panel(360, 200);
  const QRect topBar(0, 28, 1920, 1052);  // a 28-high top bar above the available area
  const QRect left(-1280, 0, 1280, 1024);  // a second screen to the left of the primary one
  struct Case {
    const char* name;
    std::optional<QPoint> saved;
    std::vector<QRect> screens;
    std::optional<QRect> primary;
    QPoint expected;
  };
  // A saved position counts only if the panel placed there would overlap a screen; it is then
  // moved inside that screen. At x = 1900 a strip of 20 is visible, so x becomes 1920 - 360 =
  // 1560, and y = 1000 becomes 1080 - 200 = 880. At y = -181 the 200-high panel reaches down to
  // 19: that overlaps an area starting at 0, giving y = 0, but not one starting at 28, so the
  // default place is used.
  const std::vector<Case> cases{
      {"nothing saved", std::nullopt, {topBar}, topBar, {780, 28 + 1052 - 80 - 200}},
      {"saved on the primary screen", QPoint(100, 300), {topBar, left}, topBar, {100, 300}},
      {"saved on the screen at a negative offset", QPoint(-1000, 500), {topBar, left}, topBar, {-1000, 500}},
      {"(0, 0) is none", QPoint(0, 0), {topBar, left}, topBar, {780, 800}},
      {"that screen is gone", QPoint(-1000, 500), {topBar}, topBar, {780, 800}},
      {"only a sliver would show", QPoint(1900, 300), {topBar}, topBar, {1560, 300}},
      {"the header above the top bar", QPoint(540, -100), {topBar}, topBar, {540, 28}},
      {"the header off the top", QPoint(540, -181), {QRect(0, 0, 1280, 800)}, QRect(0, 0, 1280, 800), {540, 0}},
      {"wholly above the area", QPoint(540, -181), {topBar}, topBar, {780, 800}},
      {"partly below the bottom", QPoint(540, 1000), {topBar}, topBar, {540, 880}},
      {"below every screen", QPoint(540, 2000), {topBar, left}, topBar, {780, 800}},
      {"the primary screen is the left one", std::nullopt, {topBar, left}, left, {-1280 + 460, 1024 - 80 - 200}},
      {"no screen at all", std::nullopt, {}, std::nullopt, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(captionPanelOrigin(c.saved, panel, c.screens, c.primary), c.expected) << c.name;
  }
}

TEST(CaptionPanelPlacement, AMoveKeepsTheWholeHeaderOnAScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QRect right(1280, 0, 1920, 1080);
  constexpr int header = 30;
  struct Case {
    const char* name;
    QRect panel;
    std::vector<QRect> screens;
    QPoint expected;
  };
  // Here only the 30-high header has to fit, and the rest may hang below the screen: on an
  // 800-high screen the lowest y is 800 - 30 = 770, so 790 becomes 770. A panel at x = 1200 has 80
  // of its width on the first screen and 280 on the second, so it goes to the second, at x = 1280.
  // With no screens the position comes back unchanged.
  const std::vector<Case> cases{
      {"the header on the screen", {100, 100, 360, 400}, {screen}, {100, 100}},
      {"only the header on the screen", {100, 770, 360, 400}, {screen}, {100, 770}},
      {"the header half below the bottom", {100, 790, 360, 400}, {screen}, {100, 770}},
      {"the header above the top", {100, -138, 360, 400}, {screen}, {100, 0}},
      {"the header half off the left", {-100, 300, 360, 400}, {screen}, {0, 300}},
      {"off every screen: onto the nearest", {-2000, -2000, 360, 400}, {screen, right}, {0, 0}},
      {"across two screens: onto the one with more of it", {1200, 100, 360, 400}, {screen, right}, {1280, 100}},
      {"on the second screen", {1500, 900, 360, 400}, {screen, right}, {1500, 900}},
      {"no screen", {-500, -500, 360, 400}, {}, {-500, -500}},
  };
  for (const auto& c : cases) EXPECT_EQ(captionPanelKeptOnScreen(c.panel, header, c.screens), c.expected) << c.name;
  EXPECT_EQ(captionPanelHeightLimit(screen), 480);
  EXPECT_EQ(captionPanelScreen({1200, 100, 360, 400}, {screen, right}), right);
  // This panel ends at x = -540 and touches no screen, so there is no answer, whereas
  // captionPanelKeptOnScreen() falls back to the nearest screen.
  EXPECT_EQ(captionPanelScreen({-900, 0, 360, 400}, {screen, right}), std::nullopt);
}

}  // namespace
}  // namespace welm::test
