/*
 * Runs the update controller through checking, downloading, waiting for a recording and
 * installing, with fakes for the update service, the dialogs and the sleeper. Nothing moves on by
 * itself: a test starts a check, runs the event loop with settle(), and releases held sleeps to
 * let the pause between checks, the feed, the download or the recording poll go on. The service
 * has its own sleepers for feed and download, apart from the controller's, so each wait can be
 * ended separately. Counters for checks, finishes, cancels and quits then show which steps were
 * reached.
 */
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "FakeSleeper.h"
#include "Menu/AppVersionString.h"
#include "Menu/UpdateController.h"

using welm::UpdateCheck;
using welm::UpdateController;
using Dialog = welm::UpdatePresenter::Dialog;
using namespace std::chrono_literals;

namespace {

// The plain version is what the service records as installed, and the one with the "v" is what the
// controller shows: "1.1" and "v1.1".
kvz::UpdateItem item(const std::string& version) {
  return kvz::UpdateItem{version, "v" + version, "welm.tar.gz", 10, "sig"};
}

class FakeService final : public welm::UpdateService {
 public:
  QCoro::Task<UpdateCheck> check() override {
    ++checks;
    // The feed's answer, held until the test releases it.
    if (holdCheck) co_await feed->sleep(std::chrono::hours(1), welm::CancelToken());
    // An empty queue answers with a default UpdateCheck, which the controller treats as up to
    // date. The answer is taken after the hold, so held checks draw from the queue in the order
    // they resume.
    UpdateCheck next = answers.empty() ? UpdateCheck{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    co_return next;
  }
  QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem offered) override {
    // Recorded before any wait, so a download that is held, cancelled or failing still shows up as
    // started.
    installed.push_back(offered.version);
    // The download, held until the test releases it or a cancel ends it, as the real one's would.
    if (holdDownload) {
      const bool completed = co_await download->sleep(std::chrono::hours(1), cancelled);
      if (!completed) co_return std::string("cancelled");
    }
    // Runs after the hold and just before the result is returned, so a recording started here is
    // already on when the controller decides whether it may install.
    if (duringDownload) duringDownload();
    co_return installError;
  }
  QCoro::Task<std::optional<std::string>> finish() override {
    ++finishes;
    co_return finishError;
  }
  welm::UpdateProgress progress() const override { return current; }
  void cancel() override {
    ++cancels;
    cancelled.cancel();
  }

  std::deque<UpdateCheck> answers;
  int checks = 0;
  std::vector<std::string> installed;
  std::optional<std::string> installError;
  std::optional<std::string> finishError;
  int finishes = 0;
  int cancels = 0;
  bool holdDownload = false;
  bool holdCheck = false;
  std::shared_ptr<welm::test::FakeSleeper> feed = std::make_shared<welm::test::FakeSleeper>();
  std::shared_ptr<welm::test::FakeSleeper> download = std::make_shared<welm::test::FakeSleeper>();
  std::function<void()> duringDownload;
  welm::UpdateProgress current;
  welm::CancelToken cancelled;
};

class FakePresenter final : public welm::UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog dialog, QString version) override {
    // Recorded when shown and answered at once with the preset choice, so no dialog ever holds the
    // flow back.
    shown.emplace_back(dialog, version);
    co_return accept;
  }
  std::vector<std::pair<Dialog, QString>> shown;
  bool accept = false;
};

// The controller's callback captures this Rig and reads `recording` at each call, so a test
// changes the recording state by assigning the field. The order of members matters: the three
// fakes and the flag are initialized before the controller that uses them, and destroyed after it.
// The object must stay where it was built, because both lambdas hold its address.
struct Rig {
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
  std::shared_ptr<welm::test::FakeSleeper> sleeper = std::make_shared<welm::test::FakeSleeper>();
  bool recording = false;
  UpdateController controller{service, presenter, sleeper, [this] { return recording; }};
  int quits = 0;
  Rig() { QObject::connect(&controller, &UpdateController::quitRequested, [this] { ++quits; }); }
};

// Several passes, because resuming one coroutine can queue events that the next step depends on.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(UpdateController, TwoChecksWithinThePauseAskTheUpdaterOnce) {
  Rig rig;
  EXPECT_TRUE(rig.controller.canCheck());
  rig.controller.checkForUpdates();
  rig.controller.checkForUpdates();
  settle();
  EXPECT_EQ(rig.service->checks, 1);
  EXPECT_FALSE(rig.controller.canCheck());
  // A single pause of two seconds was requested, so the second call neither reached the service
  // nor extended the pause.
  EXPECT_EQ(rig.sleeper->requested(), std::vector<std::chrono::milliseconds>{2000ms});
  rig.sleeper->releaseAll();
  settle();
  // Being able to check again after the pause shows that the second call was dropped, not queued;
  // a queued one would have started a new pause here.
  EXPECT_TRUE(rig.controller.canCheck());
  rig.controller.checkForUpdates();
  settle();
  EXPECT_EQ(rig.service->checks, 2);
}

TEST(UpdateController, AFoundVersionIsClearedByNothingFoundButKeptByAnError) {
  Rig rig;
  rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}},
                          UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, "down"},
                          UpdateCheck{UpdateCheck::Outcome::upToDate, std::nullopt, {}}};
  // One entry per answer: found sets the version, a failed check leaves it because it says nothing
  // about the feed's content, and upToDate clears it.
  const std::vector<std::optional<QString>> expected{QString("v1.1"), QString("v1.1"), std::nullopt};
  for (const auto& version : expected) {
    rig.controller.checkForUpdates();
    settle();
    EXPECT_EQ(rig.controller.availableVersion(), version);
    // Ends the pause; without this the next check would be ignored and its answer would stay in
    // the queue.
    rig.sleeper->releaseAll();
    settle();
  }
}

TEST(UpdateController, UserChecksAnswerWithOneDialogPerOutcome) {
  struct Case {
    const char* name;
    UpdateCheck answer;
    bool recording;
    bool accept;
    std::optional<std::string> installError;
    std::vector<Dialog> dialogs;
    std::vector<std::string> installed;
    int quits;
  };
  const UpdateCheck found{UpdateCheck::Outcome::found, item("1.1"), {}};
  // Two rows accept the dialog and still install nothing: a system-managed copy and an update
  // found while recording. When the download fails, the version is listed as installed because
  // prepare() was called, but a second dialog reports the failure and there is no quit.
  const std::vector<Case> cases = {
      {"up to date", UpdateCheck{}, false, false, std::nullopt, {Dialog::upToDate}, {}, 0},
      {"failed", UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, "x"}, false, false, std::nullopt,
       {Dialog::failed}, {}, 0},
      {"system managed", UpdateCheck{UpdateCheck::Outcome::foundSystemManaged, item("1.1"), "dpkg"}, false, true,
       std::nullopt, {Dialog::systemManaged}, {}, 0},
      {"found while recording", found, true, true, std::nullopt, {Dialog::foundWhileRecording}, {}, 0},
      {"found, later", found, false, false, std::nullopt, {Dialog::found}, {}, 0},
      {"found, installed", found, false, true, std::nullopt, {Dialog::found}, {"1.1"}, 1},
      {"found, download fails", found, false, true, "bad signature", {Dialog::found, Dialog::failed}, {"1.1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.service->answers = {c.answer};
    rig.recording = c.recording;
    rig.presenter->accept = c.accept;
    rig.service->installError = c.installError;
    rig.controller.checkForUpdates();
    settle();
    std::vector<Dialog> dialogs;
    for (const auto& [dialog, version] : rig.presenter->shown) {
      dialogs.push_back(dialog);
      if (dialog == Dialog::upToDate) {
        EXPECT_EQ(version, welm::appVersionString());
      }
      if (dialog == Dialog::found || dialog == Dialog::foundWhileRecording) {
        EXPECT_EQ(version, "v1.1");
      }
    }
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(rig.service->installed, c.installed);
    // The quit request follows a finished swap, so both counts are the same in every row.
    EXPECT_EQ(rig.service->finishes, c.quits);
    EXPECT_EQ(rig.quits, c.quits);
  }
}

TEST(UpdateController, ARecordingStartedDuringTheDownloadDefersTheSwapUntilItEnds) {
  Rig rig;
  rig.presenter->accept = true;
  rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}}};
  rig.service->holdDownload = true;
  rig.service->current = welm::UpdateProgress{0, 1000, false};
  rig.controller.checkForUpdates();
  settle();
  EXPECT_EQ(rig.controller.stage(), UpdateController::Stage::downloading);
  EXPECT_EQ(rig.controller.progressText(), QString("업데이트를 받는 중이에요 (0%)"));
  EXPECT_FALSE(rig.controller.refusesRecording());

  // The popover follows the download.
  int changes = 0;
  QObject::connect(&rig.controller, &UpdateController::changed, [&] { ++changes; });
  // The service sends no signal for this, so the controller has to read the progress again by
  // itself. The text becomes 420 / 1000 = 42%.
  rig.service->current.received = 420;
  // Uses real time with a limit of 5 seconds, because the sleeper is not released here and the
  // change must come from the running event loop.
  QElapsedTimer waited;
  waited.start();
  while (changes == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(rig.controller.progressText(), QString("업데이트를 받는 중이에요 (42%)"));

  // The user starts a recording while the archive comes in.
  rig.service->duringDownload = [&] { rig.recording = true; };
  // The resumed prepare() sets `recording` before it returns, so the controller meets an active
  // recording as soon as the download is done.
  rig.service->download->releaseAll();
  settle();
  EXPECT_EQ(rig.controller.stage(), UpdateController::Stage::waitingForRecording);
  EXPECT_EQ(rig.controller.progressText(), QString("녹음이 끝나면 업데이트를 설치해요"));
  EXPECT_FALSE(rig.controller.refusesRecording());
  // Each round ends one poll sleep; the controller finds the recording still running and sleeps
  // again instead of swapping.
  for (int round = 0; round < 3; ++round) {
    rig.sleeper->releaseAll();
    settle();
  }
  EXPECT_EQ(rig.service->finishes, 0) << "swapped under a running recording";
  EXPECT_EQ(rig.quits, 0);

  rig.recording = false;
  rig.sleeper->releaseAll();
  settle();
  EXPECT_EQ(rig.service->finishes, 1);
  EXPECT_EQ(rig.quits, 1);
  // Until this copy is gone, a recording would be cut by the restart.
  EXPECT_TRUE(rig.controller.refusesRecording());
  EXPECT_EQ(rig.controller.progressText(), QString("업데이트를 설치하는 중이에요"));
  const auto sleeps = rig.sleeper->requested();
  // One sleep starts when the download ends and one after each of the three rounds above. The last
  // release finds no recording and goes on to the swap without a fifth.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), UpdateController::kRecordingCheck), 4);
}

std::vector<Dialog> dialogsOf(const FakePresenter& presenter) {
  std::vector<Dialog> dialogs;
  for (const auto& shown : presenter.shown) dialogs.push_back(shown.first);
  return dialogs;
}

TEST(UpdateController, ACheckWhileAnAcceptedUpdateRunsSaysWhatItDoesAndOffersNothing) {
  struct Case {
    const char* name;
    bool recordingDuringDownload;  // else the download is still coming in
    QString doing;
  };
  const Case cases[] = {
      {"downloading", false, "업데이트를 받는 중이에요 (42%)"},
      {"waiting for the recording to end", true, "녹음이 끝나면 업데이트를 설치해요"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.presenter->accept = true;
    // A second offer is queued on purpose: if the second check reached the feed, it would find the
    // same version again and could start a second download.
    rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}},
                            UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}}};
    // With the hold, the first case stays in the download. Without it, the download ends at once,
    // the callback starts a recording, and the second case reaches the waiting stage.
    rig.service->holdDownload = !c.recordingDuringDownload;
    rig.service->current = welm::UpdateProgress{420, 1000, false};
    rig.service->duringDownload = [&] { rig.recording = c.recordingDuringDownload; };
    rig.controller.checkForUpdates();
    settle();
    // In the second case this also ends a poll sleep, but the recording is still on, so the update
    // keeps waiting.
    rig.sleeper->releaseAll();  // the pause between two checks
    settle();
    rig.controller.checkForUpdates();
    settle();
    EXPECT_EQ(dialogsOf(*rig.presenter), (std::vector<Dialog>{Dialog::found, Dialog::underWay}));
    EXPECT_EQ(rig.presenter->shown.back().second, c.doing);
    // The second check is answered from the controller's own state and never gets to the service.
    EXPECT_EQ(rig.service->checks, 1);
    EXPECT_EQ(rig.service->installed, std::vector<std::string>{"1.1"});

    // The update goes on by itself, once.
    rig.service->download->releaseAll();
    // Cleared before the rounds so that the next poll lets the waiting update finish. More rounds
    // follow than are needed, to show that the swap and the quit do not repeat.
    rig.recording = false;
    for (int round = 0; round < 3; ++round) {
      rig.sleeper->releaseAll();
      settle();
    }
    EXPECT_EQ(rig.service->finishes, 1);
    EXPECT_EQ(rig.quits, 1);
  }
}

TEST(UpdateController, AnUpdateAcceptedWhileASecondCheckAskedTheFeedIsNotOfferedAgain) {
  Rig rig;
  rig.presenter->accept = true;
  rig.service->holdCheck = true;
  rig.service->holdDownload = true;
  rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}},
                          UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}}};
  rig.controller.checkForUpdates();
  settle();
  // The pause runs alongside the check, so releasing it allows a second check while the first
  // still waits for the feed. Both are then past the test for a running update.
  rig.sleeper->releaseAll();
  settle();
  rig.controller.checkForUpdates();
  settle();
  ASSERT_EQ(rig.service->feed->held(), 2);
  // The first answer is accepted and downloads; the second arrives after that.
  rig.service->feed->releaseAll();
  settle();
  EXPECT_EQ(dialogsOf(*rig.presenter), (std::vector<Dialog>{Dialog::found, Dialog::underWay}));
  // The default progress has no percentage to show, so the text ends without one.
  EXPECT_EQ(rig.presenter->shown.back().second, QString("업데이트를 받는 중이에요"));
  EXPECT_EQ(rig.service->installed, std::vector<std::string>{"1.1"});
}

TEST(UpdateController, CancelEndsTheUpdateAtEveryStageWithoutDialogsSwapOrQuit) {
  struct Case {
    const char* name;
    bool cancelDuringDownload;  // else while a recording holds the swap back
    std::optional<std::string> downloadAnswer;
  };
  const Case cases[] = {
      {"during the download, which then ends well", true, std::nullopt},
      // A cancelled service answers with an error; the quitting controller shows nothing for it.
      {"during the download, which then reports the cancel", true, "the update was cancelled"},
      {"while waiting for the recording to end", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.presenter->accept = true;
    rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}}};
    rig.service->holdDownload = c.cancelDuringDownload;
    rig.service->installError = c.downloadAnswer;
    // For the waiting case the download is not held and ends with a recording on; for the others
    // no recording is involved.
    rig.service->duringDownload = [&] { rig.recording = !c.cancelDuringDownload; };
    rig.controller.checkForUpdates();
    settle();
    EXPECT_EQ(rig.controller.stage(), c.cancelDuringDownload ? UpdateController::Stage::downloading
                                                             : UpdateController::Stage::waitingForRecording);
    rig.controller.cancel();
    rig.controller.cancel();
    // The controller passes only the first cancel on, so quitting twice is harmless for the
    // service.
    EXPECT_EQ(rig.service->cancels, 1);
    rig.service->download->releaseAll();
    // With the recording over and all sleeps released, nothing but the cancel is left to hold back
    // the swap.
    rig.recording = false;
    rig.sleeper->releaseAll();
    settle();
    EXPECT_EQ(rig.service->finishes, 0);
    EXPECT_EQ(rig.quits, 0);
    // The one dialog is the offer that was accepted before the cancel.
    EXPECT_EQ(rig.presenter->shown.size(), 1u) << "a dialog after quitting";
    // Nothing new starts once quitting.
    rig.controller.checkForUpdates();
    rig.controller.startAutomaticChecks();
    settle();
    EXPECT_EQ(rig.service->checks, 1);
  }
}

}  // namespace
