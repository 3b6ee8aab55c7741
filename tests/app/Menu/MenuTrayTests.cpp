/*
 * Drives MenuTray with a fake source and a forced answer to whether a tray exists, so both the
 * fallback window and the icon with its popover run on any desktop. A change in the source only
 * emits a signal; the tray reads a new snapshot later, from the event loop, which is why the tests
 * wait before they look at the result. The last tests read the pixels of trayIconImage directly,
 * without a tray.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <gtest/gtest.h>
#include <set>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuPopover.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Menu/MenuSnapshotSource.h"
#include "Menu/MenuTray.h"
#include "Menu/TrayIconImage.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

// Counts snapshot reads and callback calls, so a test can tell how often the tray refreshed and
// whether a control reached the source. The counters are mutable because snapshot() is const. The
// callbacks capture this, so the source must outlive every snapshot made from it; the tests
// declare it before the tray, which is therefore destroyed first.
class FakeSource : public MenuSnapshotSource {
 public:
  FakeSource() {
    inputs.menu.onboardingComplete = true;
    inputs.menu.signedIn = true;
  }
  MenuSnapshot snapshot() const override {
    ++reads;
    MenuSnapshot made = makeMenuSnapshot(inputs);
    made.onToggleRecord = [this] { ++toggles; };
    made.onQuit = [this] { ++quits; };
    return made;
  }
  // Emits even when the value is unchanged, so each call is one change notice to the tray.
  void set(bool recording) {
    inputs.menu.isRecording = recording;
    emit changed();
  }

  MenuSnapshotInputs inputs;
  mutable int reads = 0;
  mutable int toggles = 0;
  mutable int quits = 0;
};

// The index is the position in the context menu: 0 the title, 1 the record toggle, 2 quit. Adding
// an entry before them shifts these numbers.
QAction* action(const MenuTray& tray, int index) { return tray.contextMenu()->actions().at(index); }

TEST(MenuTray, WithoutATrayTheWindowShowsAfterTheGraceAndComesBackOnPresent) {
  FakeSource source;
  MenuTray tray(source, [] { return false; }, 20ms);
  // The spy has to exist before start(), or an early signal would be missed.
  QSignalSpy ready(&tray, &MenuTray::ready);
  tray.start();
  // Right after start() the grace is still running, so no window may exist yet.
  EXPECT_EQ(tray.fallbackWindow(), nullptr);
  ASSERT_TRUE(ready.wait(2000));
  EXPECT_EQ(tray.trayIcon(), nullptr);
  QWidget* window = tray.fallbackWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("웰름(Welm)"));
  EXPECT_TRUE(window->isVisible());
  auto* body = window->findChild<MenuBody*>();
  ASSERT_NE(body, nullptr);

  // The window follows the source like the popover does.
  source.set(true);
  QTRY_VERIFY_WITH_TIMEOUT(body->snapshot().isRecording, 2000);

  // Closing hides it; a second start shows it again.
  window->close();
  EXPECT_FALSE(window->isVisible());
  // No events are processed between this call and the check, so present() has to show the window
  // synchronously.
  tray.present();
  EXPECT_TRUE(window->isVisible());
  window->close();
}

TEST(MenuTray, ChangesInOneTurnDrawOnce) {
  FakeSource source;
  MenuTray tray(source, [] { return false; });
  // Taken after construction, so reads made while the tray is set up do not count.
  const int before = source.reads;
  for (int i = 0; i < 10; ++i) source.set(i % 2 == 0);
  // Still no read: the ten signals came within one turn, and the refresh waits for the event loop.
  EXPECT_EQ(source.reads, before);
  QTRY_COMPARE_WITH_TIMEOUT(source.reads, before + 1, 2000);
  // Gives a second, late read time to happen; the wait above ends as soon as the first one
  // arrives.
  QTest::qWait(20);
  EXPECT_EQ(source.reads, before + 1);
}

TEST(MenuTray, HiddenPopoverDrawsTheLatestSnapshotWhenItPopsUp) {
  FakeSource source;
  MenuTray tray(source, [] { return true; });
  MenuPopover* popover = tray.popover();
  ASSERT_FALSE(popover->isVisible());
  source.set(true);
  // Works because set() causes no immediate read; otherwise the count would already include it and
  // the wait below would time out.
  const int before = source.reads;
  QTRY_COMPARE_WITH_TIMEOUT(source.reads, before + 1, 2000);
  // The source was read, yet the hidden body keeps its old snapshot until popUp() hands it the
  // latest one.
  EXPECT_FALSE(popover->body()->snapshot().isRecording);
  popover->popUp(std::nullopt);
  EXPECT_TRUE(popover->body()->snapshot().isRecording);
  // Keys reach the body at once.
  ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // The key goes to whichever widget holds the focus, so this also shows that Ctrl+Q works without
  // a click first.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(source.quits, 1);
  // Shown, it follows each change.
  source.set(false);
  QTRY_VERIFY_WITH_TIMEOUT(!popover->body()->snapshot().isRecording, 2000);
  // Qt::Popup contains the Qt::Window bit, so the masked value is compared with the whole flag; a
  // non-zero test would pass for any window.
  EXPECT_EQ(popover->windowFlags() & Qt::Popup, Qt::Popup);
  EXPECT_TRUE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(popover->width(), MenuBody::kWidth);
  popover->hide();
}

TEST(MenuTray, TrayIconToolTipAndContextMenuFollowTheRecording) {
  FakeSource source;
  MenuTray tray(source, [] { return true; }, 0ms);
  QSignalSpy ready(&tray, &MenuTray::ready);
  tray.start();
  ASSERT_TRUE(ready.wait(2000));
  QSystemTrayIcon* icon = tray.trayIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(tray.fallbackWindow(), nullptr);
  EXPECT_EQ(icon->toolTip(), QStringLiteral("웰름(Welm)"));
  EXPECT_FALSE(icon->icon().isNull());
  EXPECT_EQ(action(tray, 0)->text(), QStringLiteral("웰름(Welm)"));
  EXPECT_EQ(action(tray, 1)->text(), QStringLiteral("녹음 시작"));
  EXPECT_EQ(action(tray, 2)->text(), QStringLiteral("종료"));

  source.set(true);
  QTRY_COMPARE_WITH_TIMEOUT(icon->toolTip(), QStringLiteral("녹음 중"), 2000);
  // Read without another wait: the menu text must already be updated by the time the tooltip is.
  EXPECT_EQ(action(tray, 1)->text(), QStringLiteral("녹음 중지"));
  action(tray, 1)->trigger();
  action(tray, 2)->trigger();
  EXPECT_EQ(source.toggles, 1);
  EXPECT_EQ(source.quits, 1);
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
  // Undoes the sRGB curve, which is linear near black and a power above it. The weights below sum
  // to 1, so white gives 1 and black 0.
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. Results run from 1 for equal colours to 21 for black
// on white, (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the image's opaque pixels have.
QRgb dominantOpaque(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      // Skips translucent pixels, such as smoothed edges, whose colours would blur the count.
      if (colour.alpha() == 255) ++counts[colour.rgb()];
    }
  }
  // Needs at least one fully opaque pixel, since an empty map has no entry to dereference. On a
  // tie the lowest QRgb value wins, as the map is sorted by key.
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

TEST(TrayIconImage, TheMarkTakesThePreferencesInkAndRecordingIsRed) {
  for (const bool dark : {false, true}) {
    EXPECT_EQ(dominantOpaque(trayIconImage(false, dark).convertToFormat(QImage::Format_ARGB32)),
              WelmColor::ink().resolve(dark).rgb())
        << dark;
    EXPECT_EQ(dominantOpaque(trayIconImage(true, dark).convertToFormat(QImage::Format_ARGB32)),
              QColor(0xFF, 0x3B, 0x30).rgb())
        << dark;
  }
}

// The preference says dark while the panel is light (and the other way round) on many desktops:
// drawn on either panel, a good part of the icon stands out at 3:1 or more.
TEST(TrayIconImage, BothMarksAreVisibleOnLightAndDarkPanelsUnderEitherPreference) {
  const struct {
    const char* name;
    QColor colour;
  } panels[] = {{"light panel", QColor(0xF6, 0xF5, 0xF4)}, {"white panel", Qt::white},
                {"dark panel", QColor(0x2B, 0x2B, 0x2B)}, {"black panel", Qt::black}};
  for (const auto& panel : panels) {
    for (const bool dark : {false, true}) {
      for (const bool recording : {false, true}) {
        SCOPED_TRACE(std::string(panel.name) + (dark ? ", dark preference" : ", light preference") +
                     (recording ? ", recording" : ", idle"));
        const QImage icon = trayIconImage(recording, dark);
        QImage shown(icon.size(), QImage::Format_ARGB32);
        // The panel colour is opaque, so drawing over it blends translucent icon pixels the way
        // they would look on that panel.
        shown.fill(panel.colour);
        // The temporary painter ends with this statement, so the image is finished before its
        // pixels are read.
        QPainter(&shown).drawImage(0, 0, icon);
        int covered = 0;
        int standingOut = 0;
        for (int y = 0; y < icon.height(); ++y) {
          for (int x = 0; x < icon.width(); ++x) {
            // Fully transparent pixels show only the panel and would lower the share; partly
            // transparent ones count.
            if (icon.pixelColor(x, y).alpha() == 0) continue;
            ++covered;
            if (contrast(shown.pixelColor(x, y), panel.colour) >= 3.0) ++standingOut;
          }
        }
        // Without this an empty icon would pass, since 0 >= 0 / 4.
        ASSERT_GT(covered, 0);
        // Integer division rounds down: 102 covered pixels need 25 that stand out.
        EXPECT_GE(standingOut, covered / 4) << standingOut << " of " << covered << " pixels stand out";
      }
    }
  }
}

}  // namespace
}  // namespace welm
