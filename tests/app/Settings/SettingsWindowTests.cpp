/*
 * Checks the settings window as a whole: which tabs it builds and in what order, when a tab is
 * told that it appears or disappears, that opening it stores nothing, and that each tab renders in
 * light and dark. Tests choose the tab set through the rig's captions and captionsTab, which must
 * be set before neighbours() is called. Afterwards captions goes back to noCaptions, because the
 * object it pointed at is local to the test.
 */
#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Design/WelmSymbol.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTab.h"
#include "Settings/SettingsWindowController.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

// A tab that counts its appearances, standing for a supplied captions tab.
class CountingTab final : public SettingsTab {
 public:
  CountingTab() : SettingsTab(QStringLiteral("자막"), QStringLiteral("captions.bubble")) {}
  void appear() override { ++appeared; }
  void disappear() override { ++disappeared; }
  int appeared = 0;
  int disappeared = 0;
};

class SettingsWindowTest : public SettingsRig {};

QStringList labels(const SettingsRootView& root) {
  QStringList result;
  for (const SettingsTab* tab : root.tabs()) result << tab->label();
  return result;
}

QStringList symbols(const SettingsRootView& root) {
  QStringList result;
  for (const SettingsTab* tab : root.tabs()) result << tab->symbol();
  return result;
}

TEST_F(SettingsWindowTest, TabsFollowTheTableAndCaptionsOnlyWhenSupported) {
  const QStringList six = {"일반", "계정", "회의 감지", "Meet 이름", "업로드", "권한"};
  const QStringList sixSymbols = {"gearshape", "person.crop.circle", "sparkles", "person.2.badge.key",
                                  "arrow.up.circle", "lock.shield"};
  {
    SettingsRootView root(neighbours());
    EXPECT_EQ(labels(root), six);
    EXPECT_EQ(symbols(root), sixSymbols);
    // labels() asks the tab objects while tabText() asks the strip, so this holds both to the same
    // order, index by index.
    for (int i = 0; i < root.count(); ++i) EXPECT_EQ(root.tabText(i), six[i]);
    for (const QString& symbol : sixSymbols) EXPECT_TRUE(WelmSymbol::exists(symbol)) << symbol.toStdString();
  }
  {
    // Supported but nothing supplies the tab: no fake tab either.
    SupportedCaptions supported;
    captions = &supported;
    SettingsRootView root(neighbours());
    EXPECT_EQ(labels(root), six);
    captions = &noCaptions;
  }
  {
    SupportedCaptions supported;
    captions = &supported;
    captionsTab = [] { return new CountingTab(); };
    SettingsRootView root(neighbours());
    QStringList seven = six;
    // The captions tab belongs after index 3 and pushes the upload tab from 4 to 5. The switching
    // test below relies on these two indexes.
    seven.insert(4, "자막");
    EXPECT_EQ(labels(root), seven);
    EXPECT_EQ(root.tabs()[4]->symbol(), "captions.bubble");
    captions = &noCaptions;
    captionsTab = nullptr;
  }
}

TEST_F(SettingsWindowTest, AppearAndDisappearFollowSwitchingHidingAndShowing) {
  SupportedCaptions supported;
  captions = &supported;
  CountingTab* counting = nullptr;
  // Keeps a pointer to the very tab the window receives, so its counters can be read from outside;
  // the test does not delete it.
  captionsTab = [&counting] { return counting = new CountingTab(); };
  SettingsWindowController controller(neighbours());
  controller.show();
  SettingsRootView* window = controller.window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(counting, nullptr);
  EXPECT_EQ(window->windowTitle(), "일반");
  EXPECT_EQ(window->size(), QSize(SettingsRootView::kWidth, SettingsRootView::kHeight));
  // The window opens on its first tab, so a tab that was built but not selected has not appeared
  // yet.
  EXPECT_EQ(counting->appeared, 0);

  // The expected numbers are running totals, not changes per step: after "close" both stand at 2,
  // and "show on it" raises only the first to 3. Showing a window that is already visible must not
  // count again.
  struct Step {
    const char* what;
    std::function<void()> act;
    int appeared;
    int disappeared;
  };
  const Step steps[] = {
      {"switch to it", [&] { window->setCurrentIndex(4); }, 1, 0},
      {"switch away", [&] { window->setCurrentIndex(5); }, 1, 1},
      {"back again", [&] { window->setCurrentIndex(4); }, 2, 1},
      {"close", [&] { window->close(); }, 2, 2},
      {"switch while hidden", [&] { window->setCurrentIndex(4); }, 2, 2},
      {"show on it", [&] { controller.show(); }, 3, 2},
      {"show again", [&] { controller.show(); }, 3, 2},
      {"hide", [&] { window->hide(); }, 3, 3},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(counting->appeared, step.appeared) << step.what;
    EXPECT_EQ(counting->disappeared, step.disappeared) << step.what;
  }
  // Closing kept the window and its last tab; the title is that tab's label.
  controller.show();
  EXPECT_EQ(controller.window(), window);
  EXPECT_EQ(window->currentIndex(), 4);
  EXPECT_EQ(window->windowTitle(), "자막");
  captions = &noCaptions;
}

TEST_F(SettingsWindowTest, OpeningWritesNothing) {
  // A fresh window over untouched controllers: no files, no stored settings, no prompts.
  SettingsWindowController controller(neighbours());
  controller.show();
  // Visits each tab, so that anything a tab does on appearing has run before the checks.
  for (int i = 0; i < controller.window()->count(); ++i) controller.window()->setCurrentIndex(i);
  controller.window()->close();
  // Gives deferred work a chance to run; checking at once could miss a late write.
  QTest::qWait(50);
  EXPECT_FALSE(QFileInfo::exists(path("config/autostart")));
  EXPECT_FALSE(defaults().contains(QString::fromUtf8(kvz::DetectorSettings::storageKey.data(),
                                                     kvz::DetectorSettings::storageKey.size())));
  EXPECT_FALSE(defaults().contains(MeetNamesController::enabledKey));
  EXPECT_TRUE(launcher.panes.empty());
  EXPECT_FALSE(calendarAccess.consent());
}

TEST_F(SettingsWindowTest, EveryTabPictured) {
  // Seven tabs, the widest strip.
  SupportedCaptions supported;
  captions = &supported;
  captionsTab = [] { return new CountingTab(); };
  SettingsWindowController controller(neighbours());
  controller.show();
  SettingsRootView* window = controller.window();
  for (int i = 0; i < window->count(); ++i) {
    window->setCurrentIndex(i);
    const QString name = QStringLiteral("window-%1").arg(i + 1);
    const QImage light = picture(*window, name, false);
    const QImage dark = picture(*window, name, true);
    // picture() leaves a window of fixed size alone but resizes other widgets to 500 by 340, so
    // this also notices a window that has lost its fixed size.
    EXPECT_EQ(light.size(), QSize(SettingsRootView::kWidth, SettingsRootView::kHeight) * 2);
    // A gap of 40 on the 0 to 255 scale shows that the tab really repainted in the other palette,
    // not merely that some pixels differ.
    EXPECT_GT(meanLightness(light), meanLightness(dark) + 40) << name.toStdString();
  }
  window->close();
  captions = &noCaptions;
}

}  // namespace
}  // namespace welm::test
