/*
 * Checks how the hub drives the caption panel: the menu's snapshot toggles it and reports whether
 * it is visible, and bootstrap refreshes the caption locales where captions are supported.
 */
#include "HubFixture.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "Platform/DesktopLauncher.h"
#include "Shell/MenuContentView.h"

namespace welm::test {
namespace {

class RecorderCaptionPanel : public HubFixture {};

TEST_F(RecorderCaptionPanel, TheMenuItemShowsAndHidesThePanelAndItsLabelFollows) {
  makeHub();
  captions->isSupported = true;
  DesktopLauncher launcher;
  MenuContentView view(*hub, launcher, [] {});
  // Takes a new snapshot on each call, so the value read is the one after the latest toggle.
  const auto label = [&] { return view.snapshot().captionPanelVisible; };
  EXPECT_TRUE(view.snapshot().captionsSupported);
  EXPECT_FALSE(label());

  view.snapshot().onToggleCaptions();
  EXPECT_TRUE(label());
  view.snapshot().onToggleCaptions();
  EXPECT_FALSE(label());

  signIn();
  startAndWait();
  // Drops the calls made by the start, so the list below holds just what the two toggles caused.
  captions->calls.clear();
  hub->toggleCaptionPanel();
  hub->toggleCaptionPanel();
  EXPECT_EQ(captions->calls, (std::vector<std::string>{"show while recording", "hide"}));
  stopAndWait();
}

TEST_F(RecorderCaptionPanel, BootstrapAsksForCaptionLocalesWhereCaptionsRun) {
  // Without captions it asks for none (RecorderBootstrap covers that).
  makeHub();
  captions->isSupported = true;
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return hub->isBootstrapped(); }));
  EXPECT_NE(std::find(captions->calls.begin(), captions->calls.end(), "refreshLocales"), captions->calls.end());
}

}  // namespace
}  // namespace welm::test
