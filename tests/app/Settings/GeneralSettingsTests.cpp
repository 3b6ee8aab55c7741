/*
 * Clicks through the general settings view and checks what it leaves outside itself: autostart
 * files on disk, the recordings folder, update checks, an onboarding start and the sign-in window.
 * State set behind the view's back reaches it in two ways: appear() makes it look again at the
 * autostart entry, and the hub's changed() signal makes it read the recovered count. Update checks
 * run through the event loop, so those steps wait briefly before counting.
 */
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "KVZCore/Shell/DesktopEntry.h"
#include "Menu/AppVersionString.h"
#include "PrivateSoundServer.h"
#include "Settings/GeneralSettingsBody.h"
#include "Settings/GeneralSettingsView.h"
#include "SettingsRig.h"

namespace welm::test {
namespace {

// The two paths share a file name on purpose: under the desktop autostart rules an entry in the
// user's folder takes the place of a system entry with the same name.
class GeneralSettingsTest : public SettingsRig {
 protected:
  QString userEntry() const { return path("config/autostart/co.quorvanelab.welm.desktop"); }
  QString systemEntry() const { return path("system/autostart/co.quorvanelab.welm.desktop"); }
};

bool writeFile(const QString& path, const QByteArray& bytes) {
  // Makes the parent folders first, as QFile does not. The file closes when the function returns,
  // so its content is there for the caller's next step.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A missing file reads as empty bytes, so a later contains() check fails instead of the read
  // itself.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(GeneralSettingsTest, TheSwitchWritesAndRemovesTheAutostartEntry) {
  GeneralSettingsView view(neighbours());
  QCheckBox* toggle = view.body()->launchToggle();
  EXPECT_FALSE(toggle->isChecked());

  toggle->click();
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(launch->isEnabled());
  const auto entry = kvz::DesktopEntry::parse(readFile(userEntry()).toStdString());
  ASSERT_TRUE(entry.has_value());
  // The whole argument list is compared, so an extra argument or a wrongly split path fails as
  // well.
  EXPECT_EQ(entry->execArguments(), std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()});
  const auto validation = runAndRead({"desktop-file-validate", userEntry().toStdString()});
  ASSERT_TRUE(validation.has_value()) << "desktop-file-validate rejected the entry";
  // The output must be empty too, so a printed hint or warning also fails the test.
  EXPECT_EQ(*validation, "");

  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  // With no system entry underneath, removing the user's file is enough to switch launching off.
  EXPECT_FALSE(QFileInfo::exists(userEntry()));

  // Over the system's own entry, off writes a hidden one.
  ASSERT_TRUE(writeFile(systemEntry(), "[Desktop Entry]\nType=Application\nName=Welm\nExec=" +
                                          QCoreApplication::applicationFilePath().toUtf8() + "\n"));
  // The user's entry is gone by now, so the switch can show on only because appear() finds the
  // system entry.
  view.appear();
  EXPECT_TRUE(toggle->isChecked());
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  // Removing the user's file could not switch this off, as the system entry would still apply. A
  // user entry of the same name with Hidden=true masks it.
  EXPECT_TRUE(readFile(userEntry()).contains("Hidden=true"));
}

TEST_F(GeneralSettingsTest, AFailedSwitchShowsTheAmberTextUntilTheNextAppearance) {
  // A plain file stands where the autostart folder belongs, so no entry can be written below it.
  // Unlike a read-only folder, this also stops a test run as root.
  ASSERT_TRUE(writeFile(path("config/autostart"), "not a folder"));
  GeneralSettingsView view(neighbours());
  GeneralSettingsBody* body = view.body();
  EXPECT_TRUE(body->problemText()->isHidden());

  body->launchToggle()->click();
  // The switch falls back to off because nothing was written. It shows the real state, not the one
  // asked for.
  EXPECT_FALSE(body->launchToggle()->isChecked());
  EXPECT_FALSE(body->problemText()->isHidden());
  EXPECT_EQ(body->problemText()->text(), QString::fromUtf8(LaunchAtLogin::kFailureText));
  EXPECT_EQ(body->problemText()->colour(), WelmColor::amber());

  ASSERT_TRUE(QFile::remove(path("config/autostart")));
  // The obstacle is gone, but appearing only clears the message. It does not retry the failed
  // click, so the switch stays off.
  view.appear();
  EXPECT_TRUE(body->problemText()->isHidden());
  EXPECT_FALSE(body->launchToggle()->isChecked());
}

TEST_F(GeneralSettingsTest, RecoveryRowOnlyForRecoveredRecordings) {
  GeneralSettingsView view(neighbours());
  struct Case {
    int count;
    std::optional<QString> text;
  };
  // The closing zero shows that the row goes away again after 1 and 3, not just that it starts
  // hidden.
  for (const Case& c : {Case{0, std::nullopt}, Case{1, "중단된 녹음 1건 복구됨"}, Case{3, "중단된 녹음 3건 복구됨"},
                        Case{0, std::nullopt}}) {
    // The count is set before the signal, because the view reads it in answer to changed(). The
    // row is checked with no wait in between.
    recovered = c.count;
    emit hub.changed();
    EXPECT_EQ(view.body()->recoveryRow()->isHidden(), !c.text.has_value()) << c.count;
    if (c.text) {
      EXPECT_EQ(view.body()->recoveryText()->text(), *c.text);
    }
  }
}

TEST_F(GeneralSettingsTest, UpdateButtonFollowsCanCheckAndOneClickIsOneCheck) {
  GeneralSettingsView view(neighbours());
  WelmButton* button = view.body()->updateButton();
  // The row's label says "버전"; its text is the number alone.
  EXPECT_EQ(view.body()->versionText()->text(), appVersionNumber());
  EXPECT_FALSE(view.body()->versionText()->text().contains(QStringLiteral("버전")));
  ASSERT_TRUE(button->isEnabled());

  button->click();
  QTest::qWait(20);
  EXPECT_EQ(updateService->checks, 1);
  // Paused after a check: the button is off and clicking it checks nothing.
  EXPECT_FALSE(updates->canCheck());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(view.body()->versionText()->isHidden());
  button->click();
  QTest::qWait(20);
  EXPECT_EQ(updateService->checks, 1);

  // Ends the pause that the update controller holds through the sleeper, so the test need not wait
  // for it in real time.
  sleeper->releaseAll();
  QTest::qWait(20);
  EXPECT_TRUE(updates->canCheck());
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(GeneralSettingsTest, OpenRecordingsAndShowOnboarding) {
  GeneralSettingsView view(neighbours());
  view.body()->openRecordingsButton()->click();
  ASSERT_EQ(launcher.folders.size(), 1u);
  EXPECT_EQ(launcher.folders[0], path("recordings"));
  // A fresh install has none yet: it is made, private, so the file manager has one to open.
  const QFileInfo made(path("recordings"));
  EXPECT_TRUE(made.isDir());
  // The mask keeps only the group and other bits. A folder with mode 0700 leaves nothing and
  // passes, while 0755 leaves read and execute for both and fails.
  EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());

  view.body()->onboardingButton()->click();
  ASSERT_EQ(onboarding.starts.size(), 1u);
  EXPECT_EQ(onboarding.starts[0], kvz::OnboardingStep::welcome);
  ASSERT_TRUE(onboarding.lastSignIn);
  // Calling the stored callback stands in for a user who reaches the sign-in step of onboarding.
  onboarding.lastSignIn();
  ASSERT_NE(signInWindow.window(), nullptr);
  EXPECT_TRUE(signInWindow.window()->isVisible());
  signInWindow.window()->hide();
}

TEST_F(GeneralSettingsTest, OnboardingSignInDoesNothingOnceTheHubIsGone) {
  // On the heap, so that it can be deleted between the click that hands over the callback and the
  // call of that callback. The callback must notice that the hub is gone and open no window.
  auto* ownHub = new FakeHub();
  SettingsNeighbours n = neighbours();
  n.hub = ownHub;
  GeneralSettingsView view(n);
  view.body()->onboardingButton()->click();
  delete ownHub;
  ASSERT_TRUE(onboarding.lastSignIn);
  onboarding.lastSignIn();
  EXPECT_EQ(signInWindow.window(), nullptr);
}

TEST_F(GeneralSettingsTest, Pictures) {
  GeneralSettingsView view(neighbours());
  view.resize(500, 340);
  // Two recoveries make the recovery row part of both pictures.
  recovered = 2;
  emit hub.changed();
  const QImage light = picture(view, "general", false);
  const QImage dark = picture(view, "general", true);
  // The margin of 40 fails the test if both pictures come out in the same appearance.
  EXPECT_GT(meanLightness(light), meanLightness(dark) + 40);
}

}  // namespace
}  // namespace welm::test
