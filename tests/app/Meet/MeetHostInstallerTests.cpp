/*
 * Checks the manifests that let a browser start welm as its native messaging host. The fixture
 * builds a private config folder and a stub program; a test creates the folders of the browsers it
 * wants present, runs the installer and reads back the files, the returned browser names and the
 * log. The installer is created anew for each call, so what carries over between calls is on disk.
 * File modes matter throughout, because the installer refuses programs and folders that others
 * could change. One test starts the real program from a written manifest, and the last covers how
 * the config folder is chosen.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "API/AppConfig.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "LogCapture.h"
#include "Meet/MeetHostInstaller.h"
#include "TemporaryDataHome.h"
#include "WelmHost.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using welm::MeetHostInstaller;

namespace {

// Extension ids are 32 letters from a to p. In sorted order kOther comes first, then kDev, then
// kStore, which is the order expected in the manifest.
const std::string kStore = "pbhcmodfangjkielpbhcmodfangjkiel";
const std::string kDev = "kcgpabmhelnfoidjkcgpabmhelnfoidj";
const std::string kOther = "abcdefghijklmnopabcdefghijklmnop";

class MeetHostInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The modes are set outright, here and below, because a umask such as 002 would leave new
    // folders group-writable and the installer would then refuse the program.
    ASSERT_EQ(::chmod(temp_.path().toLocal8Bit().constData(), 0755), 0);
    executable_ = root() / "bin" / "welm";
    fs::create_directories(executable_.parent_path());
    // A stub is enough: these tests look at its path and its mode and never run it.
    std::ofstream(executable_) << "#!/bin/sh\n";
    fs::permissions(executable_, fs::perms(0755));
    fs::permissions(executable_.parent_path(), fs::perms(0755));
  }

  fs::path root() const { return temp_.path().toStdString(); }
  fs::path config() const { return root() / "config"; }
  MeetHostInstaller installer(const fs::path& executable) const { return MeetHostInstaller(config(), executable); }
  MeetHostInstaller installer() const { return installer(executable_); }
  // The row is a position in the installer's browser table: 0 is Chrome, 3 Chromium, 4 Edge and 5
  // Brave. Reordering that table breaks the numbers used below.
  fs::path manifest(std::size_t row) const { return installer().manifestPath(MeetHostInstaller::browsers[row]); }

  QTemporaryDir temp_;
  fs::path executable_;
};

TEST_F(MeetHostInstallerTest, WritesAManifestForEachPresentBrowserOnly) {
  // Chrome has only its own folder, while Brave already has the host folder too. Both have to get
  // a manifest, so the installer makes the missing folder itself.
  fs::create_directories(config() / "google-chrome");
  fs::create_directories(config() / "BraveSoftware" / "Brave-Browser" / "NativeMessagingHosts");
  // Five entries become three origins: the second kStore is dropped, "not-an-id" is rejected and
  // the rest are sorted.
  const auto written = installer().install({kStore, kDev, kStore, "not-an-id", kOther});
  EXPECT_EQ(written, (std::vector<std::string>{"Chrome", "Brave"}));
  EXPECT_FALSE(fs::exists(config() / "chromium"));
  for (std::size_t row : {0u, 5u}) {
    const kvz::Json value = kvz::json::parse(welm::test::fileText(manifest(row)));
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.size(), 5u);
    EXPECT_EQ(value["name"], "co.quorvanelab.welm");
    EXPECT_EQ(value["type"], "stdio");
    EXPECT_EQ(value["path"], executable_.string());
    EXPECT_EQ(value["allowed_origins"], kvz::Json::array({"chrome-extension://" + kOther + "/",
                                                          "chrome-extension://" + kDev + "/",
                                                          "chrome-extension://" + kStore + "/"}));
    struct stat st {};
    ASSERT_EQ(::stat(manifest(row).c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits in the comparison as well as the
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  EXPECT_TRUE(installer().isInstalled());
}

TEST_F(MeetHostInstallerTest, ASecondInstallChangesNothingAndAMovedProgramRewrites) {
  fs::create_directories(config() / "google-chrome");
  fs::create_directories(config() / "chromium");
  ASSERT_EQ(installer().install({kStore, kDev}).size(), 2u);
  struct stat before {};
  ASSERT_EQ(::stat(manifest(0).c_str(), &before), 0);
  {
    welm::test::LogCapture logs;
    // The ids come in the other order. Since they are sorted before writing, the content is the
    // same and no browser is reported as written.
    EXPECT_TRUE(installer().install({kDev, kStore}).empty());
    EXPECT_TRUE(logs.lines().filter("MeetHostInstall").isEmpty());
  }
  struct stat after {};
  ASSERT_EQ(::stat(manifest(0).c_str(), &after), 0);
  // An unchanged inode rules out a new file moved into place, and an unchanged time rules out a
  // rewrite of the old one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  const fs::path moved = root() / "bin" / "welm2";
  fs::copy_file(executable_, moved);
  fs::permissions(moved, fs::perms(0755));
  // The manifest holds the program's path, so a new path makes both files out of date although the
  // ids are the same.
  EXPECT_EQ(installer(moved).install({kStore, kDev}), (std::vector<std::string>{"Chrome", "Chromium"}));
  EXPECT_EQ(kvz::json::parse(welm::test::fileText(manifest(3)))["path"], moved.string());
}

TEST_F(MeetHostInstallerTest, RemoveAllDeletesOnlyManifests) {
  fs::create_directories(config() / "google-chrome");
  fs::create_directories(config() / "microsoft-edge");
  installer().install({kStore});
  // A file of another program in the same folder, which has to survive the removal.
  std::ofstream(installer().hostFolder(MeetHostInstaller::browsers[0]) / "other.json") << "{}";
  EXPECT_EQ(installer().removeAll(), (std::vector<std::string>{"Chrome", "Edge"}));
  EXPECT_FALSE(fs::exists(manifest(0)));
  EXPECT_TRUE(fs::exists(installer().hostFolder(MeetHostInstaller::browsers[0]) / "other.json"));
  // Only manifests really deleted are reported, so a second call returns an empty list.
  EXPECT_TRUE(installer().removeAll().empty());
}

TEST_F(MeetHostInstallerTest, IsInstalledLooksAtChromeAndChromiumOnly) {
  fs::create_directories(config() / "microsoft-edge");
  installer().install({kStore});
  // The manifest for Edge was written, so the false result below comes from which browsers are
  // looked at.
  EXPECT_TRUE(fs::exists(manifest(4)));
  EXPECT_FALSE(installer().isInstalled());
  fs::create_directories(config() / "chromium");
  installer().install({kStore});
  EXPECT_TRUE(installer().isInstalled());
}

TEST_F(MeetHostInstallerTest, NoManifestForAProgramOthersCouldReplaceOrIntoAFolderAnyoneMayWrite) {
  fs::create_directories(config() / "google-chrome");
  const fs::path open = root() / "open";
  fs::create_directories(open);
  // Whoever may write to a folder can replace the files in it, so the 0755 of the program does not
  // help. The folder is the path reported, not the file.
  fs::permissions(open, fs::perms(0777));
  fs::copy_file(executable_, open / "welm");
  fs::permissions(open / "welm", fs::perms(0755));
  welm::test::LogCapture logs;
  EXPECT_TRUE(installer(open / "welm").install({kStore}).empty());
  EXPECT_TRUE(logs.contains("could be replaced by another user"));
  EXPECT_EQ(MeetHostInstaller::replaceablePaths(open / "welm"), std::vector<fs::path>{open});

  fs::permissions(open, fs::perms(01777));  // sticky: others cannot replace our file
  EXPECT_EQ(installer(open / "welm").install({kStore}).size(), 1u);
  EXPECT_TRUE(MeetHostInstaller::replaceablePaths(open / "welm").empty());

  // Here the folder is fine and the file itself is group-writable, so the file is the path
  // reported.
  fs::permissions(executable_, fs::perms(0775));
  EXPECT_FALSE(MeetHostInstaller::isSafeExecutable(executable_));
  EXPECT_EQ(MeetHostInstaller::replaceablePaths(executable_), std::vector<fs::path>{executable_});
  EXPECT_FALSE(MeetHostInstaller::isSafeExecutable("relative/welm"));

  fs::create_directories(config() / "chromium" / "NativeMessagingHosts");
  fs::permissions(config() / "chromium" / "NativeMessagingHosts", fs::perms(0777));
  // The id differs from the one installed above on purpose. With kStore again, Chrome's manifest
  // would be unchanged and the list would be empty for both browsers.
  EXPECT_TRUE(installer(open / "welm").install({kDev}).size() == 1u);  // Chrome only
  EXPECT_FALSE(fs::exists(manifest(3)));
}

TEST_F(MeetHostInstallerTest, AProgramPathThatIsNotUtf8GetsNoManifestAndALogLine) {
  fs::create_directories(config() / "google-chrome");
  // The byte 0xFF never occurs in UTF-8. It is allowed in a Linux file name, but a JSON string
  // cannot carry it.
  const fs::path folder = root() / "bin\xFF";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  fs::copy_file(executable_, folder / "welm");
  welm::test::LogCapture logs;
  EXPECT_TRUE(installer(folder / "welm").install({kStore}).empty());
  EXPECT_TRUE(logs.contains("is not valid UTF-8")) << logs.lines().join("\n").toStdString();
  EXPECT_FALSE(fs::exists(manifest(0)));
}

TEST_F(MeetHostInstallerTest, TheProgramAWrittenManifestNamesAnswersItsFirstOrigin) {
  // If the host ends early, writing to its pipe then returns an error instead of killing the whole
  // test program.
  std::signal(SIGPIPE, SIG_IGN);
  welm::test::TemporaryDataHome home;
  fs::create_directories(config() / "google-chrome");
  const fs::path welmBinary = fs::canonical(WELM_BINARY_DIR "/Welm/welm");
  // Not a missing service: the build folder's mode follows the umask of whoever made it, which no
  // test service can change (under umask 002 it is group-writable, and rightly refused).
  if (!MeetHostInstaller::isSafeExecutable(welmBinary)) GTEST_SKIP() << "the build folder is writable by others";
  std::vector<std::string> ids;
  for (const QString& id : welm::AppConfig::allowedExtensionIDs()) ids.push_back(id.toStdString());
  ASSERT_EQ(installer(welmBinary).install(ids).size(), 1u);
  const kvz::Json value = kvz::json::parse(welm::test::fileText(manifest(0)));
  // Starts the host as a browser would: the program is the path in the manifest and the calling
  // extension's origin is its argument.
  auto host = welm::test::startProgram({value["allowed_origins"][0].get<std::string>()}, root() / "stderr",
                                       value["path"].get<std::string>());
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->write(welm::test::frame(R"({"v":1,"type":"health","callId":"x"})")));
  EXPECT_EQ(host->readBytes(welm::test::ackFrame().size(), 10s), welm::test::ackFrame());
  // The end of its input tells the host to finish, and it has to do so with exit code 0.
  host->closeInput();
  EXPECT_EQ(host->wait(10s), 0);
}

TEST(MeetHostInstallerPaths, ConfigHomeFollowsTheBaseDirectoryRules) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied, because the setenv calls below may invalidate the pointer from getenv.
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(MeetHostInstaller::defaultConfigHome(), "/x/cfg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value is ignored, as is an empty one below; both fall back to .config in the home
  // folder.
  EXPECT_EQ(MeetHostInstaller::defaultConfigHome(), fs::path(std::getenv("HOME")) / ".config");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(MeetHostInstaller::defaultConfigHome(), fs::path(std::getenv("HOME")) / ".config");
  // A variable that was not set before is removed again rather than left empty, so later tests see
  // the same environment.
  old ? ::setenv("XDG_CONFIG_HOME", old->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(MeetHostInstaller::currentExecutable().is_absolute());
}

}  // namespace
