/*
 * Checks which settings program the launcher starts on each desktop, and which web pages and
 * folders it agrees to open. For settings, PATH is pointed at a folder of fake programs that
 * record their arguments in files, which the test then waits for and compares. For pages and
 * folders, URL handlers registered with QDesktopServices catch what would otherwise reach the real
 * desktop. The launcher's return value is checked along with what was really started or opened, so
 * a refusal must also have no effect.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Platform/DesktopLauncher.h"
#include "ScopedEnv.h"

namespace welm {
namespace {

using Pane = DesktopLauncher::SettingsPane;

// Programs that write their own name and arguments, one a line, into <out>/<name>.argv.
class FakePrograms {
 public:
  explicit FakePrograms(const QStringList& names) {
    bin_ = dir_.filePath("bin");
    QDir().mkpath(bin_);
    QDir().mkpath(dir_.filePath("out"));
    const QByteArray out = dir_.filePath("out").toUtf8();
    for (const QString& name : names) {
      const QByteArray file = out + "/" + name.toUtf8() + ".argv";
      QFile script(bin_ + "/" + name);
      script.open(QIODevice::WriteOnly);
      // Written aside and moved, so a reader never sees half a file; PATH holds only this folder.
      script.write("#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > '" + file + ".tmp'\n/bin/mv '" + file + ".tmp' '" +
                   file + "'\n");
      script.close();
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  const QString& bin() const { return bin_; }

  // The argv the first program that ran recorded, waiting for it; empty when none ran in time.
  QStringList ranWith(int timeoutMs = 30000) const {
    QStringList lines;
    (void)QTest::qWaitFor([&] {
      // The pattern must match the whole name, so a file still called <name>.argv.tmp is not
      // picked up.
      const QStringList files = QDir(dir_.filePath("out")).entryList({"*.argv"}, QDir::Files);
      if (files.isEmpty()) return false;
      QFile file(dir_.filePath("out") + "/" + files.first());
      file.open(QIODevice::ReadOnly);
      // The text ends with a newline, which would give an empty last element; skipping empty parts
      // drops it. An empty argument would vanish the same way.
      lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
      return true;
    }, timeoutMs);
    return lines;
  }
  // Counts programs, not starts: a second start of the same program replaces its file.
  qsizetype runs() const { return QDir(dir_.filePath("out")).entryList({"*.argv"}, QDir::Files).size(); }

 private:
  QTemporaryDir dir_;
  QString bin_;
};

TEST(DesktopLauncher, StartsTheFirstInstalledSettingsProgramOfTheDesktopWithItsArguments) {
  const QStringList all{"pavucontrol", "gnome-control-center", "systemsettings"};
  // Each case gives the value of XDG_CURRENT_DESKTOP, the pane asked for, the programs put on
  // PATH, and the recorded name and arguments expected from the one that is chosen.
  struct Case {
    const char* desktop;
    Pane pane;
    QStringList installed;
    QStringList expected;
  };
  const QStringList xfce = all + QStringList{"xfce4-mixer", "xfce4-notifyd-config"};
  // The desktop's own program first, then GNOME's, KDE's, XFCE's and the sound mixer.
  const std::vector<Case> cases{
      {"GNOME", Pane::sound, xfce, {"gnome-control-center", "sound"}},
      {"ubuntu:GNOME", Pane::sound, all, {"gnome-control-center", "sound"}},
      {"KDE", Pane::sound, xfce, {"systemsettings", "kcm_pulseaudio"}},
      {"XFCE", Pane::sound, xfce, {"xfce4-mixer"}},
      {"XFCE", Pane::notifications, xfce, {"xfce4-notifyd-config"}},
      {"", Pane::sound, {"systemsettings"}, {"systemsettings", "kcm_pulseaudio"}},
      {"GNOME", Pane::sound, {"pavucontrol", "systemsettings"}, {"systemsettings", "kcm_pulseaudio"}},
      {"GNOME", Pane::sound, {"pavucontrol"}, {"pavucontrol"}},
      // GNOME's settings refuse to run on another desktop: never started there.
      {"XFCE", Pane::sound, {"gnome-control-center", "pavucontrol"}, {"pavucontrol"}},
      {"", Pane::sound, {"gnome-control-center", "pavucontrol"}, {"pavucontrol"}},
      {"GNOME", Pane::notifications, all, {"gnome-control-center", "notifications"}},
      {"KDE", Pane::notifications, all, {"systemsettings", "kcm_notifications"}},
      {"XFCE", Pane::notifications, {"pavucontrol", "systemsettings"}, {"systemsettings", "kcm_notifications"}},
      {"GNOME", Pane::calendar, {"gnome-control-center", "gnome-calendar"}, {"gnome-control-center", "online-accounts"}},
      {"KDE", Pane::calendar, {"evolution", "gnome-calendar"}, {"gnome-calendar"}},
      {"XFCE", Pane::calendar, {"evolution"}, {"evolution", "-c", "calendar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + " " + c.expected.join(' ').toStdString());
    // Fresh fakes for each case, so a record from an earlier case cannot satisfy this one. They
    // are declared before the environment guard and so outlive the changed PATH that points to
    // them.
    FakePrograms programs(c.installed);
    test::ScopedEnv env("PATH", programs.bin().toUtf8());
    env.set("XDG_CURRENT_DESKTOP", QByteArray(c.desktop));
    DesktopLauncher launcher;
    EXPECT_TRUE(launcher.hasSettingsProgram(c.pane));
    EXPECT_TRUE(launcher.openSettings(c.pane));
    EXPECT_EQ(programs.ranWith(), c.expected);
    // ranWith returns as soon as one record exists; this count catches a second program that has
    // recorded itself by then.
    EXPECT_EQ(programs.runs(), 1);
  }
}

TEST(DesktopLauncher, NoSettingsProgramOrNoneForThePaneIsALogLine) {
  FakePrograms programs({"pavucontrol", "systemsettings"});
  test::LogCapture log;
  {
    // With an empty PATH even the fakes created above cannot be found. The inner scope ends this
    // setting before the next one is made.
    test::ScopedEnv env("PATH", QByteArray(""));
    EXPECT_FALSE(DesktopLauncher().hasSettingsProgram(Pane::sound));
    EXPECT_FALSE(DesktopLauncher().openSettings(Pane::sound));
    EXPECT_TRUE(log.contains("co.quorvanelab.kvz.Launcher: no settings program for the sound pane is installed"));
  }
  test::ScopedEnv env("PATH", programs.bin().toUtf8());
  env.set("XDG_CURRENT_DESKTOP", QByteArray("XFCE"));
  // systemsettings is installed here and serves the sound and notifications panes, but it is no
  // answer for the calendar pane, so the lookup must fail although a settings program exists.
  EXPECT_FALSE(DesktopLauncher().hasSettingsProgram(Pane::calendar));
  EXPECT_FALSE(DesktopLauncher().openSettings(Pane::calendar));
  EXPECT_TRUE(log.contains("no settings program for the calendar pane is installed"));
  // A start would be asynchronous, so the fakes get 200 ms to leave a record before their absence
  // is checked.
  QTest::qWait(200);
  EXPECT_EQ(programs.runs(), 0);
}

// Records what reaches the desktop's URL handlers.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls this slot by its name, the string "open" given to setUrlHandler, so the
  // two must be renamed together.
  void open(const QUrl& url) { opened << url; }
};

class DesktopLauncherUrls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Refused schemes get a handler too: a URL let through by mistake is then recorded and fails
    // the count instead of opening something on the machine running the tests.
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, &recorder_, "open");
  }
  void TearDown() override {
    // Handlers are registered for the whole process, while the recorder dies with the fixture, so
    // they are removed before it goes.
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
  }
  static constexpr const char* kSchemes[] = {"https", "http", "file", "javascript", "kvz"};
  UrlRecorder recorder_;
};

TEST_F(DesktopLauncherUrls, OpensOnlyHttpsWebPages) {
  DesktopLauncher launcher;
  EXPECT_TRUE(launcher.openWebPage(QUrl("https://console.welm.invalid/billing")));
  for (const char* refused : {"http://console.welm.invalid/", "file:///etc/passwd", "javascript:alert(1)",
                              "kvz://auth?token=x", "https:///no-host", "not a url"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(launcher.openWebPage(QUrl(refused)));
  }
  // One entry after seven calls: the accepted page is there and none of the six refused URLs
  // reached a handler.
  ASSERT_EQ(recorder_.opened.size(), 1);
  EXPECT_EQ(recorder_.opened.first(), QUrl("https://console.welm.invalid/billing"));
}

TEST_F(DesktopLauncherUrls, OpensOnlyFoldersThatExist) {
  QTemporaryDir dir;
  const QString recordings = dir.filePath("recordings");
  DesktopLauncher launcher;
  // The path is valid but nothing has been created there yet; the same path is accepted further
  // down, once mkpath has made the folder.
  EXPECT_FALSE(launcher.openFolder(recordings));
  EXPECT_FALSE(launcher.openFolder(QString()));
  QFile file(dir.filePath("a-file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The path exists but names a regular file, so existence alone is not enough.
  EXPECT_FALSE(launcher.openFolder(file.fileName()));
  EXPECT_TRUE(recorder_.opened.isEmpty());

  ASSERT_TRUE(QDir().mkpath(recordings));
  EXPECT_TRUE(launcher.openFolder(recordings));
  ASSERT_EQ(recorder_.opened.size(), 1);
  // Folders travel as file URLs, the scheme that openWebPage refuses, so the two entry points
  // accept different things.
  EXPECT_EQ(recorder_.opened.first(), QUrl::fromLocalFile(recordings));
}

}  // namespace
}  // namespace welm

#include "DesktopLauncherTests.moc"
