/*
 * Runs the Meet names settings against real folders of the rig. A browser folder under the config
 * path decides whether a manifest can be installed, and JSON lines in the spool folder decide
 * whether the warning row shows. A test therefore makes the browser folder before the click that
 * should succeed, and calls appear() to have the spool or the program's permissions looked at.
 * Spool work goes on in the background, so its results are polled with waitUntil.
 */
#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "API/AppConfig.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "Settings/MeetNamesSettingsBody.h"
#include "Settings/MeetNamesSettingsView.h"
#include "ChildProcess.h"
#include "LogCapture.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

namespace fs = std::filesystem;

class MeetNamesSettingsTest : public SettingsRig {
 protected:
  // Chrome looks for a user's native messaging manifests in this folder below the config path.
  fs::path chromeHosts() const { return fs::path(path("config").toStdString()) / "google-chrome" / "NativeMessagingHosts"; }
  fs::path spool() const { return path("meet").toStdString(); }
  // exists() comes first because is_empty() throws on a missing path. Only Chrome's folder is
  // examined, so a manifest for another browser does not count.
  bool anyManifest() const { return fs::exists(chromeHosts()) && !fs::is_empty(chromeHosts()); }
  void spoolLine(const std::string& line) {
    fs::create_directories(spool());
    // The file is named after the current Unix second. Lines written within one second are
    // appended to the same file, and a later one starts a new file.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::ofstream(spool() / (std::to_string(now.count()) + ".jsonl"), std::ios::app) << line << "\n";
  }
};

TEST_F(MeetNamesSettingsTest, RepairInstallsTheManifestAlsoWhileOff) {
  // The browser's folder is what marks it as present. Without it the repair below would find
  // nowhere to install.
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

  // Gives the spool something to lose, so that the empty list checked below means it was cleared.
  spoolLine(R"({"v":1,"type":"health","callId":"x","status":"ok"})");
  body->enabledToggle()->click();
  EXPECT_FALSE(meetNames->enabled());
  EXPECT_EQ(defaults().boolean(MeetNamesController::enabledKey), false);
  EXPECT_FALSE(anyManifest());
  // The setting and the manifest are gone as soon as click() returns, but the spool is not.
  // Listing its files before this wait could still find the line.
  ASSERT_TRUE(waitUntil([&] { return !meetNames->spoolBusy(); }));  // the spool goes in the background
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
  // appear() only starts the read, so the row is polled for rather than checked at once.
  ASSERT_TRUE(waitUntil([&] { return !body->statusRow()->isHidden(); }));
  EXPECT_EQ(body->statusText()->text(), QString::fromUtf8(MeetNamesController::warningText));
  picture(view, "meet-names-warning", false);
  picture(view, "meet-names-warning", true);
}

TEST_F(MeetNamesSettingsTest, RepairWithoutABrowserFolderSaysWhichBrowsersItNeeds) {
  MeetNamesSettingsView view(neighbours());
  MeetNamesSettingsBody* body = view.body();
  EXPECT_TRUE(body->browserText()->isHidden());
  // Created before the click, so that it catches the line the repair logs.
  LogCapture logs;
  body->reinstallButton()->click();
  EXPECT_FALSE(anyManifest());
  ASSERT_FALSE(body->browserText()->isHidden());
  EXPECT_EQ(body->browserText()->text(),
            "연결할 브라우저를 찾지 못했어요. Chrome, Chromium, Edge, Brave 중 하나를 설치하고 한 번 실행한 뒤 "
            "‘다시 설정’을 눌러 주세요.");
  EXPECT_TRUE(logs.contains("no supported browser folder"));
  picture(view, "meet-names-no-browser", false);
  picture(view, "meet-names-no-browser", true);

  // Chromium's folder alone is enough, although the text names four browsers. The manifest now
  // goes there and not to Chrome's folder, so success is read from the connection text and not
  // from anyManifest().
  fs::create_directories(fs::path(path("config").toStdString()) / "chromium");
  body->reinstallButton()->click();
  EXPECT_TRUE(body->browserText()->isHidden());
  EXPECT_EQ(body->connectionText()->text(), "준비됨");
}

// Under umask 002 (the default of several distributions) a build folder or a fresh install prefix
// is group-writable, and no manifest may name a program others could replace.
TEST_F(MeetNamesSettingsTest, AProgramOthersCouldReplaceIsExplainedAndTheNamedCommandMendsIt) {
  // The mask belongs to the whole process, so it is put back as soon as the program exists. Under
  // 002 new folders get mode 775 and new files 664, both writable by the group.
  const mode_t savedMask = ::umask(002);
  // The space and the apostrophe force the command shown later to quote this path.
  const fs::path prefix = fs::path(path("prefix").toStdString()) / "Welm's apps";
  const fs::path program = prefix / "bin" / "welm";
  fs::create_directories(program.parent_path());
  { std::ofstream(program) << "#!/bin/sh\n"; }
  // add keeps the bits already set: 664 becomes 775, so the program can be run and is still
  // writable by the group.
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  ::umask(savedMask);
  fs::create_directories(fs::path(path("config").toStdString()) / "google-chrome");
  // Must come before neighbours(), so that the view is given this controller, whose installer
  // points at the program made above.
  meetNames = std::make_unique<MeetNamesController>(MeetNamesController::Dependencies{
      defaults(), MeetSpoolStore(spool()), MeetHostInstaller(path("config").toStdString(), program),
      [] { return std::vector<std::string>{"abcdefghijklmnopabcdefghijklmnop"}; },
      [] { return std::chrono::system_clock::now(); }});

  MeetNamesSettingsView view(neighbours());
  MeetNamesSettingsBody* body = view.body();
  EXPECT_TRUE(body->permissionText()->isHidden());  // not looked at before the tab appears
  view.appear();
  ASSERT_FALSE(body->permissionText()->isHidden());
  const QString sentence = body->permissionText()->text();
  EXPECT_TRUE(sentence.startsWith("다른 사용자도 이 프로그램을 바꿀 수 있어서")) << sentence.toStdString();
  // The program comes first, then each folder above it, going outwards. A folder counts as well,
  // because whoever can write to it can swap what lies inside.
  EXPECT_EQ(meetNames->replaceableProgramPaths(),
            (std::vector<fs::path>{program, program.parent_path(), prefix, prefix.parent_path()}));
  // A plain path as it is, one with a quote quoted for the shell.
  EXPECT_TRUE(sentence.contains(QString::fromStdString(" " + prefix.parent_path().string() + " 명령을")));
  // A shell takes no escapes inside single quotes. The quoting is closed, an escaped apostrophe is
  // added and the quoting is opened again, so Welm's apps ends up as Welm'\''s apps between the
  // outer quotes.
  EXPECT_TRUE(sentence.contains(QString::fromStdString(" '" + prefix.parent_path().string() + "/Welm'\\''s apps' ")));
  picture(view, "meet-names-permission", false);
  picture(view, "meet-names-permission", true);

  // The browser folder exists here, so the permissions are the only thing that stops the repair.
  body->reinstallButton()->click();
  EXPECT_FALSE(anyManifest());
  EXPECT_EQ(body->connectionText()->text(), "아직 설정되지 않았어요");
  EXPECT_FALSE(body->permissionText()->isHidden());

  // The command exactly as the sentence gives it, quotes and all.
  const int from = sentence.indexOf("chmod go-w ");
  // The command runs from chmod up to the first Korean word after it, and mid() takes the to -
  // from characters between them.
  const int to = sentence.indexOf(" 명령을");
  ASSERT_TRUE(from >= 0 && to > from) << sentence.toStdString();
  // Goes through a real shell, so wrong quoting would split the path at its space and chmod would
  // fail. On success go-w turns 775 into 755 on the listed paths.
  auto chmod = ChildProcess::start({"/bin/sh", "-c", sentence.mid(from, to - from).toStdString()});
  ASSERT_TRUE(chmod);
  ASSERT_EQ(chmod->wait(std::chrono::seconds(10)), 0);

  // The repair looks at the permissions again by itself, so no appear() is needed for the text to
  // go.
  body->reinstallButton()->click();
  EXPECT_TRUE(anyManifest());
  EXPECT_EQ(body->connectionText()->text(), "준비됨");
  EXPECT_TRUE(body->permissionText()->isHidden());
}

}  // namespace
}  // namespace welm::test
