/*
 * Checks that the settings window offers the captions tab when, and only when, captions are
 * supported, and that the tab fits and refreshes there. A live caption controller is built over a
 * scripted speech engine or over none, and use() puts it and its tab builder into the fixture; a
 * window made afterwards from neighbours() picks them up. The order therefore matters: wire first,
 * then build the window, and keep the controller alive as long as the window.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QTabBar>
#include <gtest/gtest.h>

#include "Settings/CaptionSettingsBody.h"
#include "Settings/CaptionSettingsView.h"
#include "Captions/LiveCaptionController.h"
#include "Design/WelmAppearance.h"
#include "ScriptedSpeechBackend.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTab.h"
#include "Settings/SettingsWindowController.h"
#include "SettingsRig.h"
#include "VisibleTexts.h"

namespace welm::test {
namespace {

class CaptionSettingsTabTest : public SettingsRig {
 protected:
  // The hub's captions: a live controller over a speech engine that is there or not.
  std::unique_ptr<LiveCaptionController> liveCaptions(std::shared_ptr<SpeechBackend> backend) {
    // Uses the fixture's own defaults, so choices made here stay out of the user's settings. A
    // null backend is allowed and stands for a system without a speech engine.
    auto settings = std::make_unique<CaptionSettings>(defaults());
    return std::make_unique<LiveCaptionController>(nullptr, std::move(backend), std::move(settings));
  }
  // Wires the tab as the application does.
  void use(RecordingCaptions& live) {
    // Keeps a plain pointer and a builder that refers to `live`; the caller keeps ownership.
    captions = &live;
    captionsTab = CaptionSettingsView::builder(live, [] { return false; }, &hub);
  }
  // The controllers are locals of the test body and are gone by now, so the fixture is pointed
  // back at its own captions before the base class tears down.
  void TearDown() override {
    captions = &noCaptions;
    captionsTab = nullptr;
    SettingsRig::TearDown();
  }
};

QStringList labels(const SettingsRootView& root) {
  QStringList result;
  for (const SettingsTab* tab : root.tabs()) result << tab->label();
  return result;
}

TEST_F(CaptionSettingsTabTest, SevenTabsWithTheCaptionsFifthOnlyWhenCaptionsAreSupported) {
  const QStringList six = {"일반", "계정", "회의 감지", "Meet 이름", "업로드", "권한"};
  QStringList seven = six;
  // Index 4 is the fifth place, between the meeting names and the uploads; the other six keep
  // their order.
  seven.insert(4, "자막");

  auto supported = liveCaptions(std::make_shared<ScriptedSpeechBackend>());
  use(*supported);
  {
    // The inner scope ends this window before the captions are switched under it.
    SettingsRootView root(neighbours());
    EXPECT_EQ(labels(root), seven);
    EXPECT_NE(dynamic_cast<CaptionSettingsView*>(root.tabs()[4]), nullptr);
    EXPECT_EQ(root.tabs()[4]->symbol(), "captions.bubble");
  }
  // No speech engine: the controller reports no support and the window has six tabs.
  auto unsupported = liveCaptions(nullptr);
  use(*unsupported);
  EXPECT_EQ(labels(SettingsRootView(neighbours())), six);
  // Captions that are not the live controller supply no tab.
  EXPECT_FALSE(CaptionSettingsView::builder(noCaptions, [] { return false; }, &hub));
}

TEST_F(CaptionSettingsTabTest, AllSevenTabsShowAtTheWindowsSizeInBothAppearances) {
  auto supported = liveCaptions(std::make_shared<ScriptedSpeechBackend>());
  use(*supported);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    WelmAppearance::instance().setDark(dark);
    SettingsRootView root(neighbours());
    root.setFixedSize(SettingsRootView::kWidth, SettingsRootView::kHeight);
    root.show();
    // Lets the pending layout work run, so that the tab rectangles below are the final ones.
    QCoreApplication::processEvents();
    const QTabBar* bar = root.tabBar();
    ASSERT_EQ(bar->count(), 7);
    // Tab rectangles are in the bar's own coordinates, so the strip starts at 0,0. One pixel of a
    // tab beyond the bar's edge fails the check.
    const QRect strip(QPoint(0, 0), bar->size());
    for (int i = 0; i < bar->count(); ++i) {
      SCOPED_TRACE(bar->tabText(i).toStdString());
      EXPECT_TRUE(strip.contains(bar->tabRect(i))) << "tab ends at " << bar->tabRect(i).right() << " of " << bar->width();
    }
    // The whole strip's wish fits the window: no scroll arrows, nothing elided.
    EXPECT_LE(bar->sizeHint().width(), SettingsRootView::kWidth);
    // Every tab's texts are true here.
    for (const QString& text : visibleTexts(root)) {
      EXPECT_TRUE(untrueWordsIn(text).isEmpty()) << text.toStdString();
    }
  }
  // Puts the shared appearance back for the tests that follow.
  WelmAppearance::instance().setDark(false);
}

TEST_F(CaptionSettingsTabTest, ShowingTheTabRefreshesTheLanguages) {
  auto backend = std::make_shared<ScriptedSpeechBackend>();
  backend->supported = {"en-US", "ja-JP"};
  auto live = liveCaptions(backend);
  use(*live);
  SettingsWindowController controller(neighbours());
  controller.show();
  SettingsRootView* window = controller.window();
  auto* tab = dynamic_cast<CaptionSettingsView*>(window->tabs()[4]);
  ASSERT_NE(tab, nullptr);
  QComboBox& picker = *tab->body()->picker();
  EXPECT_EQ(picker.count(), 1);  // the chosen language alone until the lists are known
  EXPECT_TRUE(live->supportedLocales().empty());

  // Making the tab current is what loads the languages: showing the window on its first tab left
  // the list empty, as checked just above.
  window->setCurrentIndex(4);
  // The list arrives asynchronously; the picker grows from the one chosen language to the two the
  // engine offers.
  ASSERT_TRUE(waitUntil([&] { return picker.count() == 2; }));
  EXPECT_EQ(picker.itemText(0), QStringLiteral("영어 (미국)"));
  EXPECT_EQ(picker.itemText(1), QStringLiteral("일본어"));
}

}  // namespace
}  // namespace welm::test
