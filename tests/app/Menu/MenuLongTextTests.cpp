// The popover and the window that stands in for the tray stay on their screen whatever the length
// of an outside text (a note's title, a flash, an account): long texts end in "…" after a few
// lines with the whole text as their tooltip, and past the screen's share the content scrolls, so
// every control (종료 among them) stays reachable.
#include <QApplication>
#include <QFontMetricsF>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "Design/WelmFont.h"
#include "Design/WelmText.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuPopover.h"
#include "Menu/MenuScrollArea.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Menu/MenuSnapshotSource.h"
#include "Menu/MenuTray.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

QString longText(int characters) {
  QString text;
  const QString words = QStringLiteral("아주 긴 회의 제목 ");
  while (text.size() < characters) text += words;
  return text.left(characters);
}

MenuSnapshotInputs longInputs(int characters) {
  MenuSnapshotInputs inputs;
  inputs.menu.onboardingComplete = true;
  inputs.menu.signedIn = true;
  inputs.menu.permissions = {kvz::Permission::granted, kvz::Permission::granted, kvz::Permission::granted,
                             kvz::Permission::granted, false};
  inputs.menu.job = kvz::MeetingJob::ready("n1", longText(characters).toStdString());
  inputs.flash = longText(characters).toStdString();
  inputs.accountLabel = (longText(characters) + QStringLiteral("@example.com")).toStdString();
  for (int i = 0; i < MenuBody::kMostRecentNotes; ++i) {
    kvz::NoteSummary note;
    note.id = "n" + std::to_string(i);
    note.title = longText(characters).toStdString();
    inputs.recentNotes.push_back(note);
  }
  inputs.menu.recentNoteCount = MenuBody::kMostRecentNotes;
  inputs.versionText = "버전 1.0.3 (2)";
  return inputs;
}

int lines(const WelmText& text) {
  return static_cast<int>(std::lround(text.height() / QFontMetricsF(text.textFont()).lineSpacing()));
}

class FakeSource : public MenuSnapshotSource {
 public:
  explicit FakeSource(MenuSnapshotInputs made) : inputs(std::move(made)) {}
  MenuSnapshot snapshot() const override {
    MenuSnapshot made = makeMenuSnapshot(inputs);
    made.onShown = [this] { ++shown; };
    return made;
  }
  MenuSnapshotInputs inputs;
  mutable int shown = 0;
};

TEST(MenuLongText, OutsideTextsStopAfterThreeLinesWithTheWholeTextAsTooltip) {
  for (const int characters : {600, 2000}) {
    SCOPED_TRACE(characters);
    MenuPopover popover(makeMenuSnapshot(longInputs(characters)));
    popover.popUp(std::nullopt);
    QApplication::processEvents();
    MenuBody* body = popover.body();
    auto* title = body->findChild<WelmText*>(QStringLiteral("statusTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_LE(lines(*title), 3);
    EXPECT_TRUE(title->isCut());
    EXPECT_TRUE(title->toolTip().startsWith(QStringLiteral("회의록이 준비됐어요")));
    EXPECT_TRUE(title->toolTip().endsWith(longText(characters)));
    auto* account = body->findChild<WelmText*>(QStringLiteral("accountText"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->toolTip(), longText(characters) + QStringLiteral("@example.com"));
    // A short text keeps no tooltip.
    MenuSnapshotInputs shortInputs = longInputs(characters);
    shortInputs.menu.job = kvz::MeetingJob::ready("n1", "주간 회의");
    shortInputs.accountLabel = "a@example.com";
    body->setSnapshot(makeMenuSnapshot(shortInputs));
    QApplication::processEvents();
    EXPECT_FALSE(title->isCut());
    EXPECT_TRUE(title->toolTip().isEmpty());
    EXPECT_TRUE(account->toolTip().isEmpty());
    popover.hide();
  }
}

TEST(MenuLongText, PopoverStaysWithinItsScreenShareAndScrollsToEveryControl) {
  MenuPopover popover(makeMenuSnapshot(longInputs(2000)));
  popover.popUp(std::nullopt);
  QApplication::processEvents();
  const QScreen* screen = popover.screen();
  ASSERT_NE(screen, nullptr);
  const int bound = MenuScrollArea::boundFor(screen->availableGeometry().height());
  EXPECT_EQ(popover.scrollArea()->heightBound(), bound);
  EXPECT_LE(popover.height(), bound);
  EXPECT_TRUE(screen->availableGeometry().contains(popover.geometry())) << popover.geometry().height();

  // A bound below the content (a small screen) scrolls instead of cutting: 종료 comes into view.
  MenuScrollArea* scroll = popover.scrollArea();
  scroll->setHeightBound(300);
  popover.adjustSize();
  QApplication::processEvents();
  EXPECT_EQ(popover.height(), 300);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  // The bar sits beside the content, which keeps its whole width.
  EXPECT_EQ(scroll->viewport()->width(), MenuBody::kWidth);
  auto* quit = popover.body()->findChild<QWidget*>(QStringLiteral("quitButton"));
  ASSERT_NE(quit, nullptr);
  scroll->ensureWidgetVisible(quit);
  const QRect inViewport(quit->mapTo(scroll->viewport(), QPoint(0, 0)), quit->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport));
  popover.hide();
}

TEST(MenuLongText, TheWindowWithoutATrayStaysWithinItsScreenAndReloadsWhenShown) {
  FakeSource source(longInputs(2000));
  MenuTray tray(source, [] { return false; }, 10ms);
  QSignalSpy ready(&tray, &MenuTray::ready);
  tray.start();
  ASSERT_TRUE(ready.wait(2000));
  QWidget* window = tray.fallbackWindow();
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  const QScreen* screen = window->screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_LE(window->height(), MenuScrollArea::boundFor(screen->availableGeometry().height()));
  // Showing the window is the moment a failed load tries again, as opening the popover is.
  EXPECT_GE(source.shown, 1);
  const int before = source.shown;
  window->hide();
  tray.present();
  QApplication::processEvents();
  EXPECT_GT(source.shown, before);
  window->close();
}

}  // namespace
}  // namespace welm
