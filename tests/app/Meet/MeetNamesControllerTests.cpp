/*
 * Drives the controller behind the Meet names switch against a temporary folder holding a browser
 * configuration, a spool, a stand-alone settings file and a dummy program. Tests put spool files
 * or browser manifests in place, build a controller with a fixed clock, call it, and then look at
 * the files and settings it left. Spool work runs in the background, so a test calls settle before
 * it checks anything that a spool job changes. Settings are read back through new objects on the
 * same path, which lets one controller's stored state reach the next.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "Meet/MeetNamesController.h"
#include "LogCapture.h"
#include "WelmHost.h"

namespace fs = std::filesystem;
using welm::MeetNamesController;

namespace {

constexpr double kNow = 1'800'000'000;
const std::string kStore = "pbhcmodfangjkielpbhcmodfangjkiel";

// Goes through a double-based duration first, so fractions of a second survive as far as the tick
// of kvz::Date allows.
kvz::Date at(double seconds) {
  return kvz::Date(std::chrono::duration_cast<kvz::Date::duration>(std::chrono::duration<double>(seconds)));
}

class MeetNamesControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QTemporaryDir creates its folder for the owner alone; this also lets others read and enter
    // it.
    ASSERT_EQ(::chmod(temp_.path().toLocal8Bit().constData(), 0755), 0);
    fs::create_directories(root() / "bin");
    std::ofstream(root() / "bin" / "welm") << "#!/bin/sh\n";
    fs::permissions(root() / "bin" / "welm", fs::perms(0755));
    // A browser folder has to exist before a manifest is written for it.
    // NoBrowserFolderIsPublishedAndRepairSaysSo removes this one to reach the opposite state.
    fs::create_directories(config() / "google-chrome");
  }

  fs::path root() const { return temp_.path().toStdString(); }
  fs::path config() const { return root() / "config"; }
  fs::path spool() const { return root() / "meet"; }
  fs::path chromeManifest() const { return config() / "google-chrome/NativeMessagingHosts/co.quorvanelab.welm.json"; }
  welm::UserDefaults defaults() const { return welm::UserDefaults(QString::fromStdString((root() / "Welm.conf").string())); }

  std::unique_ptr<MeetNamesController> make(std::function<void()> spoolReadStarting = {}) {
    // The clock always answers kNow, so the age of a spool file depends on its name and not on the
    // day the tests run. The last dependency is a hook that runs as a spool read begins; it is
    // empty unless a test passes one.
    return std::make_unique<MeetNamesController>(MeetNamesController::Dependencies{
        defaults(), welm::MeetSpoolStore(spool()), welm::MeetHostInstaller(config(), root() / "bin" / "welm"),
        [] { return std::vector<std::string>{kStore}; }, [] { return at(kNow); }, std::move(spoolReadStarting)});
  }
  // Until the spool jobs have come back.
  static void settle(MeetNamesController& controller) {
    // qWaitFor keeps the event loop turning, which a plain sleep would not, so results queued for
    // this thread can arrive. A failed ASSERT here returns from this helper only, and the calling
    // test carries on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.spoolBusy(); }, 30000));
  }
  static std::optional<std::string> meetingMeta(const MeetNamesController& controller,
                                                const kvz::FinishedRecording& recording) {
    // The controller hands back a callable; it is run at once, on the test's own thread.
    return controller.meetingMetaReader(recording)();
  }

  void spoolFile(const std::string& name, const std::string& text) {
    fs::create_directories(spool());
    std::ofstream(spool() / name) << text;
  }

  // A usable call from `startSeconds` for `seconds`, in a current spool file.
  void spoolCall(double startSeconds, double seconds, bool broken = false) {
    // Seconds become the milliseconds the spool uses. With kNow and 600, the call runs from
    // 1800000000000 to 1800000600000, and Ann speaks during its first second.
    const double s = startSeconds * 1000, e = (startSeconds + seconds) * 1000;
    spoolFile(std::to_string(static_cast<long long>(kNow)) + ".jsonl",
              R"({"v":1,"type":"call_start","callId":"c","startedAtMs":)" + std::to_string(s) + "}\n" +
                  R"({"v":1,"type":"call_end","callId":"c","endedAtMs":)" + std::to_string(e) +
                  R"(,"participants":["Ann"],"speakingSignal":")" + (broken ? "broken" : "ok") +
                  R"(","speakerTimeline":[{"name":"Ann","startMs":)" + std::to_string(s) + R"(,"endMs":)" +
                  std::to_string(s + 1000) + "}]}\n");
  }

  QTemporaryDir temp_;
};

TEST_F(MeetNamesControllerTest, AFreshUserStartsOffAndStartUpStillPrunesAndRefreshes) {
  // The name puts this file at second 1000, far behind kNow, so pruning must take it even though
  // the feature is off.
  spoolFile("1000.jsonl", "");
  auto controller = make();
  EXPECT_FALSE(controller->enabled());
  controller->startUp();
  settle(*controller);
  EXPECT_FALSE(fs::exists(chromeManifest()));
  EXPECT_FALSE(fs::exists(spool() / "1000.jsonl"));
  EXPECT_FALSE(controller->hostInstalled());
  EXPECT_FALSE(defaults().contains(MeetNamesController::enabledKey));
  EXPECT_FALSE(defaults().contains(MeetNamesController::hostSeenKey));
}

TEST_F(MeetNamesControllerTest, AnExistingChromeManifestOrAnEarlierInstallTurnsItOnWithoutStoringTheSwitch) {
  fs::create_directories(chromeManifest().parent_path());
  std::ofstream(chromeManifest()) << "{}";
  EXPECT_TRUE(make()->enabled());
  EXPECT_FALSE(defaults().contains(MeetNamesController::enabledKey));
  // With the manifest gone, the remembered install is the one thing left that can turn the feature
  // on.
  fs::remove(chromeManifest());
  defaults().setValue(MeetNamesController::hostSeenKey, true);
  EXPECT_TRUE(make()->enabled());
  defaults().setValue(MeetNamesController::enabledKey, false);
  EXPECT_FALSE(make()->enabled());  // the stored switch wins
}

TEST_F(MeetNamesControllerTest, StartUpRemembersAWrittenManifestButNotAnUnchangedOne) {
  defaults().setValue(MeetNamesController::enabledKey, true);
  auto controller = make();
  controller->startUp();
  EXPECT_TRUE(fs::exists(chromeManifest()));
  EXPECT_TRUE(controller->hostInstalled());
  EXPECT_EQ(defaults().boolean(MeetNamesController::hostSeenKey), true);

  // Clearing the flag makes the second start-up tell: it would come back if an unchanged manifest
  // counted as an install.
  defaults().remove(MeetNamesController::hostSeenKey);
  make()->startUp();  // every manifest byte-identical
  EXPECT_FALSE(defaults().contains(MeetNamesController::hostSeenKey));
}

TEST_F(MeetNamesControllerTest, SettingTheSameValueDoesNothingAndSwitchingOffClearsEverything) {
  auto controller = make();
  QSignalSpy changed(controller.get(), &MeetNamesController::changed);
  // The controller is already off, so nothing is signalled and no choice is stored; the default
  // stays distinguishable from a deliberate "off".
  controller->setEnabled(false);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(defaults().contains(MeetNamesController::enabledKey));
  EXPECT_FALSE(fs::exists(chromeManifest()));

  controller->setEnabled(true);
  EXPECT_TRUE(fs::exists(chromeManifest()));
  EXPECT_TRUE(controller->hostInstalled());
  EXPECT_EQ(defaults().boolean(MeetNamesController::enabledKey), true);
  EXPECT_GE(changed.count(), 1);

  // The call is marked with a broken speaking signal, which gives refresh a reason to warn and the
  // later switch-off a warning to clear.
  spoolCall(kNow, 60, /*broken=*/true);
  controller->refresh();
  settle(*controller);
  EXPECT_EQ(controller->lastWarning(), QString::fromUtf8(MeetNamesController::warningText));

  controller->setEnabled(false);
  // Emptying the spool is a background job as well, so the files can be checked only after this
  // wait.
  settle(*controller);
  EXPECT_FALSE(fs::exists(chromeManifest()));
  EXPECT_TRUE(welm::MeetSpoolStore(spool()).spoolFiles().empty());
  EXPECT_EQ(defaults().boolean(MeetNamesController::enabledKey), false);
  EXPECT_FALSE(controller->hostInstalled());
  EXPECT_EQ(controller->lastWarning(), std::nullopt);
}

TEST_F(MeetNamesControllerTest, TheWarningClearsOncePruningRemovesTheBrokenCall) {
  // The file name lies 259201 seconds before kNow, which is three days and one second. A refresh
  // still reads the file and raises the warning; start-up then prunes it, and the warning goes
  // with it.
  spoolFile(std::to_string(static_cast<long long>(kNow - 259201)) + ".jsonl",
            R"({"v":1,"type":"health","callId":"x","status":"selectors_broken"})" "\n");
  auto controller = make();
  controller->refresh();
  settle(*controller);
  EXPECT_TRUE(controller->lastWarning());
  controller->startUp();
  settle(*controller);
  EXPECT_EQ(controller->lastWarning(), std::nullopt);
}

TEST_F(MeetNamesControllerTest, MeetingMetaMatchesTheRecordingWindowOnlyWhenOn) {
  spoolCall(kNow, 600);
  kvz::FinishedRecording recording;
  recording.startedAt = at(kNow);
  recording.duration = 600;

  auto controller = make();
  ASSERT_FALSE(controller->enabled());
  // A matching call is in the spool, so the empty answer comes from the switch being off. The file
  // itself must stay.
  EXPECT_EQ(meetingMeta(*controller, recording), std::nullopt);
  EXPECT_EQ(welm::MeetSpoolStore(spool()).spoolFiles().size(), 1u);

  controller->setEnabled(true);
  const auto meta = meetingMeta(*controller, recording);
  ASSERT_TRUE(meta);
  const kvz::Json value = kvz::json::parse(*meta);
  EXPECT_EQ(value["recordingStartedAtMs"], kNow * 1000);
  EXPECT_EQ(value["participants"], kvz::Json::array({"Ann"}));

  // Half of a window twice as long is still covered; a hair more is not.
  recording.duration = 1200;
  // The 600-second call covers 600 / 1200 = 0.5 of the window, which is just enough.
  EXPECT_TRUE(meetingMeta(*controller, recording));
  recording.duration = 1200.01;
  EXPECT_FALSE(meetingMeta(*controller, recording));
  // Ordered comparisons with NaN are false, so a check written the wrong way round could let this
  // duration through.
  recording.duration = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(meetingMeta(*controller, recording));
}

TEST_F(MeetNamesControllerTest, TheSpoolIsReadOnAWorkerWhileTheMainThreadKeepsTurning) {
  // A spool of one file per host run, as browsers leave it.
  for (int i = 0; i < 2000; ++i) {
    spoolFile(std::to_string(static_cast<long long>(kNow) - i) + "-" + std::to_string(i) + ".jsonl",
              R"({"v":1,"type":"health","callId":"h)" + std::to_string(i) + R"(","status":"ok"})" "\n");
  }
  // Written on the worker and read on the main thread, hence atomic. It and the semaphore are
  // declared before the controller, so they outlive it and the references captured by the hook
  // stay valid.
  std::atomic<bool> readOnMainThread = false;
  QSemaphore held;
  auto controller = make([&] {
    readOnMainThread = QThread::currentThread() == qApp->thread();
    // Held until the main thread has shown that it turns; a read on the main thread would only
    // wait out the bound here, never hang the test.
    held.tryAcquire(1, 10000);
  });
  controller->startUp();
  // The hook cannot pass the semaphore yet, so the job is still pending here however fast the disk
  // is.
  EXPECT_TRUE(controller->spoolBusy()) << "start-up returned before the read";
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  // This wait ends after 5 seconds at the latest, well inside the 10 seconds the hook holds the
  // read, so the ticks are counted while the read is held up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 5000)) << "timers fire while the spool is read";
  held.release();
  settle(*controller);
  EXPECT_FALSE(readOnMainThread);

  controller->refresh();
  EXPECT_TRUE(controller->spoolBusy()) << "a refresh reads in the background too";
  // The first permit was used by start-up; the read begun by refresh needs its own.
  held.release();
  settle(*controller);
}

TEST_F(MeetNamesControllerTest, NoBrowserFolderIsPublishedAndRepairSaysSo) {
  fs::remove_all(config() / "google-chrome");
  auto controller = make();
  controller->refresh();
  EXPECT_TRUE(controller->browserMissing());
  // Capturing starts after the first refresh, so the message must come from reinstall.
  welm::test::LogCapture logs;
  controller->reinstall();
  EXPECT_TRUE(logs.contains("nothing to set up again: no supported browser folder (Chrome, Chromium, Edge, Brave)"));
  // A different browser's folder is enough to clear the missing state, and reinstall looks for
  // folders afresh on each call.
  fs::create_directories(config() / "BraveSoftware" / "Brave-Browser");
  controller->reinstall();
  EXPECT_FALSE(controller->browserMissing());
  settle(*controller);
}

}  // namespace
