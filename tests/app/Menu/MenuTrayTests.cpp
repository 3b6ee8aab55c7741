#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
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
  void set(bool recording) {
    inputs.menu.isRecording = recording;
    emit changed();
  }

  MenuSnapshotInputs inputs;
  mutable int reads = 0;
  mutable int toggles = 0;
  mutable int quits = 0;
};

QAction* action(const MenuTray& tray, int index) { return tray.contextMenu()->actions().at(index); }

TEST(MenuTray, WithoutATrayTheWindowShowsAfterTheGraceAndComesBackOnPresent) {
  FakeSource source;
  MenuTray tray(source, [] { return false; }, 20ms);
  QSignalSpy ready(&tray, &MenuTray::ready);
  tray.start();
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
  tray.present();
  EXPECT_TRUE(window->isVisible());
  window->close();
}

TEST(MenuTray, ChangesInOneTurnDrawOnce) {
  FakeSource source;
  MenuTray tray(source, [] { return false; });
  const int before = source.reads;
  for (int i = 0; i < 10; ++i) source.set(i % 2 == 0);
  EXPECT_EQ(source.reads, before);
  QTRY_COMPARE_WITH_TIMEOUT(source.reads, before + 1, 2000);
  QTest::qWait(20);
  EXPECT_EQ(source.reads, before + 1);
}

TEST(MenuTray, HiddenPopoverDrawsTheLatestSnapshotWhenItPopsUp) {
  FakeSource source;
  MenuTray tray(source, [] { return true; });
  MenuPopover* popover = tray.popover();
  ASSERT_FALSE(popover->isVisible());
  source.set(true);
  const int before = source.reads;
  QTRY_COMPARE_WITH_TIMEOUT(source.reads, before + 1, 2000);
  EXPECT_FALSE(popover->body()->snapshot().isRecording);
  popover->popUp(std::nullopt);
  EXPECT_TRUE(popover->body()->snapshot().isRecording);
  // Keys reach the body at once.
  ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(source.quits, 1);
  // Shown, it follows each change.
  source.set(false);
  QTRY_VERIFY_WITH_TIMEOUT(!popover->body()->snapshot().isRecording, 2000);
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
  EXPECT_EQ(action(tray, 1)->text(), QStringLiteral("녹음 중지"));
  action(tray, 1)->trigger();
  action(tray, 2)->trigger();
  EXPECT_EQ(source.toggles, 1);
  EXPECT_EQ(source.quits, 1);
}

TEST(TrayIconImage, IdleTakesTheAppearancesInkAndRecordingIsRed) {
  const auto colours = [](const QImage& image) {
    std::set<QRgb> opaque;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        if (colour.alpha() == 255) opaque.insert(colour.rgb());
      }
    }
    return opaque;
  };
  for (const bool dark : {false, true}) {
    const auto idle = colours(trayIconImage(false, dark).convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(idle, std::set<QRgb>{WelmColor::ink().resolve(dark).rgb()}) << dark;
    const auto recording = colours(trayIconImage(true, dark).convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(recording, std::set<QRgb>{QColor(0xFF, 0x3B, 0x30).rgb()}) << dark;
  }
}

}  // namespace
}  // namespace welm
