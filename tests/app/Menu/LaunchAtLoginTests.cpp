/*
 * Tests the launch-at-login switch against real desktop entry files in temporary XDG folders.
 * Turning it on writes an entry to the user's autostart folder; turning it off removes that entry,
 * or hides a system-wide one. Status is always judged from the files, so the tests arrange the
 * disk first, then create the object, and read the result from both. The last test covers how the
 * folders follow from the environment.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "KVZCore/Shell/DesktopEntry.h"
#include "LogCapture.h"
#include "Menu/LaunchAtLogin.h"
#include "PrivateSoundServer.h"
#include "ScopedEnv.h"

namespace welm {
namespace {

// The user's and the system's entry share this file name, which is what lets the first override
// the second.
const QString kEntry = QStringLiteral("co.quorvanelab.welm.desktop");

// Creates the parent folders and sets the permissions explicitly after closing, so the process's
// umask has no say in them. False means the file could not be opened or its permissions not set.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = QFile::ReadOwner |
                                                                                              QFile::WriteOwner) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  file.close();
  return file.setPermissions(permissions);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Temporary XDG config folders and a program to start.
class LaunchAtLoginTest : public ::testing::Test {
 protected:
  // The program has to exist and be executable, since an entry whose Exec leads nowhere counts as
  // not found.
  void SetUp() override {
    program_ = dir_.filePath("bin/welm");
    ASSERT_TRUE(writeFile(program_, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  LaunchAtLogin::Locations locations() const {
    return {dir_.filePath("config/autostart"), {dir_.filePath("xdg/autostart"), dir_.filePath("xdg2/autostart")},
            program_};
  }
  QString userEntry() const { return dir_.filePath("config/autostart/") + kEntry; }
  // Lies in the second of the two system folders while the first is never created, so finding it
  // means the search goes on past a missing folder.
  QString systemEntry() const { return dir_.filePath("xdg2/autostart/") + kEntry; }
  // Writes the path into Exec without quoting, which works for plain paths only; the awkward path
  // is left to the entry that LaunchAtLogin writes.
  static QByteArray entryFor(const QString& program) {
    return "[Desktop Entry]\nType=Application\nName=Welm\nExec=" + program.toUtf8() + "\n";
  }

  QTemporaryDir dir_;
  QString program_;
};

TEST_F(LaunchAtLoginTest, OnWritesAValidEntryForAnAwkwardPathAndOffRemovesIt) {
  // A space, $, %, a double quote and a single quote: characters that split an argument or have a
  // meaning of their own in an Exec line. The path must come back from the parser as one unchanged
  // argument.
  program_ = dir_.filePath("a b/$x%y\"z'w/welm");
  ASSERT_TRUE(writeFile(program_, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  LaunchAtLogin launch(locations());
  EXPECT_FALSE(launch.isEnabled());
  QSignalSpy changed(&launch, &LaunchAtLogin::changed);

  launch.setEnabled(true);
  EXPECT_TRUE(launch.isEnabled());
  EXPECT_FALSE(launch.problem().has_value());
  EXPECT_EQ(changed.count(), 1);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(userEntry()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const auto entry = kvz::DesktopEntry::parse(readFile(userEntry()).toStdString());
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->execArguments(), std::vector<std::string>{program_.toStdString()});
  // The desktop-file-validate tool has to be installed. A valid entry passes without output, so
  // even a warning fails the comparison with the empty text.
  const auto validation = test::runAndRead({"desktop-file-validate", userEntry().toStdString()});
  ASSERT_TRUE(validation.has_value()) << "desktop-file-validate rejected the entry";
  EXPECT_EQ(*validation, "");
  EXPECT_TRUE(LaunchAtLogin(locations()).isEnabled());  // read back from the file at start

  launch.setEnabled(false);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_FALSE(launch.problem().has_value());
  EXPECT_FALSE(QFileInfo::exists(userEntry()));
}

TEST_F(LaunchAtLoginTest, AFileWhereAFolderShouldBeFailsWithTheFailureText) {
  struct Case {
    const char* name;
    QString plainFile;
  };
  for (const Case& c : {Case{"autostart folder", dir_.filePath("config/autostart")},
                        Case{"config root", dir_.filePath("config")}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves a folder named config and the second needs a plain file there, so both
    // kinds are cleared before each case.
    QDir(dir_.filePath("config")).removeRecursively();
    QFile::remove(dir_.filePath("config"));
    ASSERT_TRUE(writeFile(c.plainFile, "not a folder"));
    test::LogCapture log;
    LaunchAtLogin launch(locations());
    launch.setEnabled(true);
    EXPECT_TRUE(log.contains("co.quorvanelab.kvz.LaunchAtLogin: launch at login register: "));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_EQ(launch.problem(), QString::fromUtf8(LaunchAtLogin::kFailureText));

    // The failure text lasts until the next refresh, which reads the state again without retrying
    // the registration.
    launch.refresh();  // the settings tab appearing again
    EXPECT_FALSE(launch.problem().has_value());
  }
}

TEST_F(LaunchAtLoginTest, OffOverASystemEntryWritesAHiddenEntry) {
  ASSERT_TRUE(writeFile(systemEntry(), entryFor(program_)));
  LaunchAtLogin launch(locations());
  EXPECT_TRUE(launch.isEnabled());  // the system's entry starts us

  // Deleting a user entry could not switch this off, since the system's would still apply. A user
  // entry of the same name with Hidden=true overrides it and leaves the system's file alone.
  launch.setEnabled(false);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_FALSE(launch.problem().has_value());
  const auto hidden = kvz::DesktopEntry::parse(readFile(userEntry()).toStdString());
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->boolean("Hidden"), true);
  EXPECT_TRUE(QFileInfo::exists(systemEntry()));  // never touched

  launch.setEnabled(true);
  EXPECT_TRUE(launch.isEnabled());
}

TEST_F(LaunchAtLoginTest, StatusComesFromTheEntriesOnDisk) {
  struct Case {
    const char* name;
    std::optional<QByteArray> user;
    std::optional<QByteArray> system;
    kvz::LoginItemStatus expected;
  };
  const QByteArray ours = entryFor(dir_.filePath("bin/welm"));
  const QByteArray stale = entryFor(dir_.filePath("moved-away/welm"));
  const std::vector<Case> cases{
      {"nothing", std::nullopt, std::nullopt, kvz::LoginItemStatus::notRegistered},
      {"ours", ours, std::nullopt, kvz::LoginItemStatus::enabled},
      {"stale Exec", stale, std::nullopt, kvz::LoginItemStatus::notFound},
      {"stale Exec in the system's", std::nullopt, stale, kvz::LoginItemStatus::notFound},
      {"not an entry", QByteArray("garbage"), std::nullopt, kvz::LoginItemStatus::notFound},
      {"ours hides the system's", ours + "Hidden=true\n", ours, kvz::LoginItemStatus::notRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one folder, so entries of the previous case would otherwise decide the status of
    // the next one.
    QFile::remove(userEntry());
    QFile::remove(systemEntry());
    if (c.user) {
      ASSERT_TRUE(writeFile(userEntry(), *c.user));
    }
    if (c.system) {
      ASSERT_TRUE(writeFile(systemEntry(), *c.system));
    }
    // Created after the files are in place, so the status comes from reading them at construction.
    LaunchAtLogin launch(locations());
    EXPECT_EQ(launch.status(), c.expected);
    EXPECT_EQ(launch.isEnabled(), c.expected == kvz::LoginItemStatus::enabled);
    launch.refresh();
    // A stale or broken entry is a status, not a problem: the failure text belongs to a failed
    // switch.
    EXPECT_FALSE(launch.problem().has_value());
  }
}

TEST(LaunchAtLoginLocations, FollowTheXdgVariables) {
  test::ScopedEnv env("XDG_CONFIG_HOME", QByteArray("/tmp/home-config"));
  // The XDG rules ask for absolute paths, so the middle folder is dropped and the other two keep
  // their order, each with autostart appended.
  env.set("XDG_CONFIG_DIRS", QByteArray("/etc/one:relative:/etc/two"));
  const auto locations = LaunchAtLogin::Locations::fromEnvironment();
  EXPECT_EQ(locations.userAutostartDir, QStringLiteral("/tmp/home-config/autostart"));
  EXPECT_EQ(locations.systemAutostartDirs, (QStringList{"/etc/one/autostart", "/etc/two/autostart"}));
  EXPECT_TRUE(QFileInfo(locations.executable).isExecutable());

  // A relative home folder is treated as if it were not set, so both variables now lead to their
  // defaults.
  env.set("XDG_CONFIG_HOME", QByteArray("relative"));
  env.set("XDG_CONFIG_DIRS", std::nullopt);
  const auto defaults = LaunchAtLogin::Locations::fromEnvironment();
  EXPECT_EQ(defaults.userAutostartDir, QDir::homePath() + "/.config/autostart");
  EXPECT_EQ(defaults.systemAutostartDirs, QStringList{"/etc/xdg/autostart"});
}

}  // namespace
}  // namespace welm
