#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "API/AppConfig.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "Settings/MeetNamesSettingsBody.h"
#include "Settings/MeetNamesSettingsView.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

namespace fs = std::filesystem;

class MeetNamesSettingsTest : public SettingsRig {
 protected:
  fs::path chromeHosts() const { return fs::path(path("config").toStdString()) / "google-chrome" / "NativeMessagingHosts"; }
  fs::path spool() const { return path("meet").toStdString(); }
  bool anyManifest() const { return fs::exists(chromeHosts()) && !fs::is_empty(chromeHosts()); }
  void spoolLine(const std::string& line) {
    fs::create_directories(spool());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::ofstream(spool() / (std::to_string(now.count()) + ".jsonl"), std::ios::app) << line << "\n";
  }
};

TEST_F(MeetNamesSettingsTest, RepairInstallsTheManifestAlsoWhileOff) {
  fs::create_directories(fs::path(path("config").toStdString()) / "google-chrome");
  MeetNamesSettingsView view(neighbours());
  MeetNamesSettingsBody* body = view.body();
  EXPECT_FALSE(body->enabledToggle()->isChecked());
  EXPECT_EQ(body->connectionText()->text(), "아직 설정되지 않았어요");

  body->reinstallButton()->click();
  EXPECT_TRUE(anyManifest());
  EXPECT_EQ(body->connectionText()->text(), "준비됨");
  EXPECT_FALSE(meetNames->enabled());  // repairing does not switch the feature on

  body->installPageButton()->click();
  ASSERT_EQ(launcher.pages.size(), 1u);
  EXPECT_EQ(launcher.pages[0], AppConfig::meetExtensionInstallURL());
}

TEST_F(MeetNamesSettingsTest, TheSwitchInstallsAndOffRemovesManifestsAndSpool) {
  fs::create_directories(fs::path(path("config").toStdString()) / "google-chrome");
  MeetNamesSettingsView view(neighbours());
  MeetNamesSettingsBody* body = view.body();
  body->enabledToggle()->click();
  EXPECT_TRUE(meetNames->enabled());
  EXPECT_EQ(defaults().boolean(MeetNamesController::enabledKey), true);
  EXPECT_TRUE(anyManifest());
  EXPECT_EQ(body->connectionText()->text(), "준비됨");

  spoolLine(R"({"v":1,"type":"health","callId":"x","status":"ok"})");
  body->enabledToggle()->click();
  EXPECT_FALSE(meetNames->enabled());
  EXPECT_EQ(defaults().boolean(MeetNamesController::enabledKey), false);
  EXPECT_FALSE(anyManifest());
  EXPECT_TRUE(MeetSpoolStore(spool()).spoolFiles().empty());
  EXPECT_EQ(body->connectionText()->text(), "아직 설정되지 않았어요");
}

TEST_F(MeetNamesSettingsTest, StatusRowOnlyWithABrokenSelectorsCall) {
  MeetNamesSettingsView view(neighbours());
  MeetNamesSettingsBody* body = view.body();
  view.appear();
  EXPECT_TRUE(body->statusRow()->isHidden());
  spoolLine(R"({"v":1,"type":"health","callId":"x","status":"selectors_broken"})");
  EXPECT_TRUE(body->statusRow()->isHidden());  // read on the next appearance
  view.appear();
  EXPECT_FALSE(body->statusRow()->isHidden());
  EXPECT_EQ(body->statusText()->text(), QString::fromUtf8(MeetNamesController::warningText));
  picture(view, "meet-names-warning", false);
  picture(view, "meet-names-warning", true);
}

}  // namespace
}  // namespace welm::test
