// An update the user accepted and the hub's own actions: recording during the download, the swap
// held back until the recording ended, recordings refused once the swap begins, quit cancelling.
#include <memory>

#include "FakeSleeper.h"
#include "HubFixture.h"
#include "Menu/UpdateController.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

// An updater whose download and install the test lets through; a cancel ends either at once, as
// the real updater's does.
class GatedUpdates final : public UpdateService {
 public:
  QCoro::Task<UpdateCheck> check() override {
    co_return UpdateCheck{UpdateCheck::Outcome::found, kvz::UpdateItem{"2", "2.0", "welm.tar", 10, "sig"}, {}};
  }
  QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem) override {
    ++prepares;
    const bool completed = co_await download->sleep(1h, cancelled);
    if (!completed) co_return std::string("cancelled");
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<std::string>> finish() override {
    ++finishes;
    const bool completed = co_await install->sleep(1h, cancelled);
    if (!completed) co_return std::string("cancelled");
    co_return std::nullopt;
  }
  void cancel() override {
    ++cancels;
    cancelled.cancel();
  }

  std::shared_ptr<FakeSleeper> download = std::make_shared<FakeSleeper>();
  std::shared_ptr<FakeSleeper> install = std::make_shared<FakeSleeper>();
  int prepares = 0;
  int finishes = 0;
  int cancels = 0;
  CancelToken cancelled;
};

class AcceptingPresenter final : public UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog dialog, QString) override {
    shown.push_back(dialog);
    co_return dialog == Dialog::found;
  }
  std::vector<Dialog> shown;
};

class RecorderUpdate : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    if (HasFatalFailure()) return;
    adjustParts = [this](RecorderParts& parts) {
      // The once-a-second look at the recording ends after one turn of the loop.
      parts.updates = std::make_unique<UpdateController>(service, presenter, std::make_shared<FakeSleeper>(1000ms),
                                                         [recording = parts.recording] { return !recording->isIdle(); });
    };
    makeHub();
    signIn();
    engine->recordingFile = scratch / "recording.m4a";
  }

  // The user accepts the offered update; its download begins.
  void acceptUpdate() {
    hub->updates().checkForUpdates();
    ASSERT_TRUE(eventually([&] { return service->prepares == 1; }));
  }

  std::shared_ptr<GatedUpdates> service = std::make_shared<GatedUpdates>();
  std::shared_ptr<AcceptingPresenter> presenter = std::make_shared<AcceptingPresenter>();
};

TEST_F(RecorderUpdate, aRecordingDuringTheDownloadRunsAndTheSwapWaitsForItsStop) {
  acceptUpdate();
  startAndWait();
  service->download->releaseAll();
  ASSERT_TRUE(eventually([&] { return hub->updates().stage() == UpdateController::Stage::waitingForRecording; }));
  settle();
  EXPECT_EQ(service->finishes, 0) << "swapped under a running recording";
  EXPECT_TRUE(hub->isRecording());

  stopAndWait();
  ASSERT_TRUE(eventually([&] { return service->finishes == 1; }));
  EXPECT_EQ(hub->updates().stage(), UpdateController::Stage::installing);
  // From the swap on, a recording would be cut by the restart: refused, and said so.
  const int engines = engine->engines;
  hub->startRecording();
  settle();
  EXPECT_EQ(engine->engines, engines);
  EXPECT_FALSE(hub->isRecording());
  ASSERT_TRUE(hub->flashMessage().has_value());
  EXPECT_EQ(*hub->flashMessage(), QStringLiteral("업데이트를 설치하는 중이에요. 웰름이 다시 시작되면 녹음해 주세요."));

  service->install->releaseAll();
  ASSERT_TRUE(eventually([&] { return terminations == 1; }));
  EXPECT_EQ(quitPrompt->asked, 0);
}

TEST_F(RecorderUpdate, aStartThatBeganBeforeTheDownloadEndedHoldsTheSwapBackToo) {
  engine->startGate = std::make_shared<Gate>();
  acceptUpdate();
  hub->startRecording();
  ASSERT_TRUE(hub->isStarting());
  ASSERT_TRUE(engine->startGate->waitUntilReached());
  service->download->releaseAll();
  ASSERT_TRUE(eventually([&] { return hub->updates().stage() == UpdateController::Stage::waitingForRecording; }));
  settle();
  EXPECT_EQ(service->finishes, 0);
  engine->startGate->open();
  ASSERT_TRUE(eventually([&] { return hub->isRecording(); }));
  settle();
  EXPECT_EQ(service->finishes, 0);
  stopAndWait();
  ASSERT_TRUE(eventually([&] { return service->finishes == 1; }));
}

TEST_F(RecorderUpdate, theSwapWaitsUntilTheStoppedRecordingIsInTheUploadStore) {
  // Long enough to copy that the swap's look at the recording comes round while it is copied.
  std::filesystem::resize_file(engine->recordingFile, 32 << 20);
  acceptUpdate();
  startAndWait();
  service->download->releaseAll();
  ASSERT_TRUE(eventually([&] { return hub->updates().stage() == UpdateController::Stage::waitingForRecording; }));
  std::optional<int> finishesWhenAnswered;
  QObject scope;
  QObject::connect(hub.get(), &RecorderController::enqueueHandled, &scope,
                   [&] { finishesWhenAnswered = service->finishes; });
  stopAndWait();
  ASSERT_TRUE(eventually([&] { return service->finishes == 1; }));
  ASSERT_TRUE(finishesWhenAnswered.has_value());
  EXPECT_EQ(*finishesWhenAnswered, 0) << "swapped while the recording was handed to the upload store";
}

TEST_F(RecorderUpdate, quittingDuringTheDownloadCancelsTheUpdate) {
  acceptUpdate();
  hub->confirmQuit();
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(service->cancels, 1);
  service->download->releaseAll();
  settle();
  EXPECT_EQ(service->finishes, 0);
  EXPECT_EQ(presenter->shown, std::vector<UpdatePresenter::Dialog>{UpdatePresenter::Dialog::found});
}

}  // namespace
}  // namespace welm::test
