// A pending recording deleted from the upload tab: the popover's snapshot (status card, retry,
// the last recording's file) and the queue agree afterwards, signed in or signed out.
#include <QSignalSpy>

#include "Capture/RecordingStore.h"
#include "HubFixture.h"
#include "KVZCore/Menu/MenuStage.h"
#include "KVZCore/Upload/UploadQueueNaming.h"
#include "Platform/DesktopLauncher.h"
#include "Shell/MenuContentView.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::MeetingJob;

constexpr const char* kSession = "20250303-140500-AAAA";

class RecorderUploadDelete : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    if (HasFatalFailure()) return;
    // The recording lives in its session, as the engine leaves it.
    sessionIds = {kSession};
    engine->recordingFile = RecordingStore::sessionDirectory(kSession, true) / "recording.m4a";
    std::ofstream(engine->recordingFile) << "a finished recording";
    // The backend refuses new recordings: it stays pending, with "다시 시도" offered.
    server.scriptAlways(standin::routes::kCreateRecording, standin::StandinReply::answer(500, R"({"error":"down"})"));
    makeHub();
    signIn();
    startAndWait();
    stopAndWait();
    ASSERT_TRUE(eventually([&] {
      const auto* queued = hub->jobs().job ? hub->jobs().job->as<MeetingJob::Queued>() : nullptr;
      return queued && queued->failureTag.has_value();
    }));
    popover = std::make_unique<MenuContentView>(*hub, launcher, [] {});
  }

  void TearDown() override {
    popover.reset();
    HubFixture::TearDown();
  }

  std::string pendingFile() const { return kvz::UploadQueueNaming::fileName(kSession); }

  // Deletes as the tab does once the user confirmed, and waits until the session is gone.
  void deleteIt() {
    QSignalSpy discarded(&hub->uploads(), &UploadQueue::discarded);
    hub->discardUpload(pendingFile());
    ASSERT_TRUE(eventually([&] { return discarded.count() == 1; }));
    settle();
  }

  // Nothing is offered that the delete took away, and a retry sends nothing.
  void expectNothingLeft() {
    const MenuSnapshot shown = popover->snapshot();
    EXPECT_FALSE(hub->jobs().job.has_value());
    EXPECT_EQ(shown.model.stage, kvz::MenuStage::idle);
    EXPECT_FALSE(shown.model.showsRetry);
    EXPECT_EQ(hub->menuInputs().queuedCount, 0);
    EXPECT_FALSE(shown.hasLastRecording) << shown.lastRecordingLabel.toStdString();
    EXPECT_FALSE(std::filesystem::exists(RecordingStore::sessionDirectory(kSession, false)));
    EXPECT_TRUE(UploadStore::pending().empty());
    server.clearLog();
    hub->retryUploads();
    settle();
    EXPECT_TRUE(server.requests(standin::routes::kCreateRecording).empty());
  }

  DesktopLauncher launcher;
  std::unique_ptr<MenuContentView> popover;
};

TEST_F(RecorderUploadDelete, SignedInThePopoverDropsTheWaitingCardItsRetryAndTheRecordingFile) {
  const MenuSnapshot before = popover->snapshot();
  ASSERT_EQ(before.model.stage, kvz::MenuStage::uploading);
  ASSERT_TRUE(before.model.showsRetry);
  ASSERT_TRUE(before.hasLastRecording);
  deleteIt();
  expectNothingLeft();
}

TEST_F(RecorderUploadDelete, SignedOutTheCountWaitingForTheSignInFollows) {
  hub->auth().signOut();
  ASSERT_TRUE(eventually([&] { return hub->menuInputs().queuedCount == 1; }));
  deleteIt();
  EXPECT_EQ(hub->menuInputs().queuedCount, 0);
  EXPECT_FALSE(popover->snapshot().hasLastRecording);
  EXPECT_FALSE(std::filesystem::exists(RecordingStore::sessionDirectory(kSession, false)));
}

TEST_F(RecorderUploadDelete, TheUploadInProgressIsNotDeleted) {
  server.clearScripts();
  server.scriptAlways(standin::routes::kStoragePut, standin::StandinReply::withFault(standin::StandinReply::Fault::hang));
  hub->retryUploads();
  ASSERT_TRUE(eventually([&] { return hub->uploads().uploadingFile() == pendingFile(); }, 20s));
  hub->discardUpload(pendingFile());
  settle();
  EXPECT_EQ(UploadStore::pending().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(engine->recordingFile));
  hub->uploads().stop();
  server.releaseHeld();
}

}  // namespace
}  // namespace welm::test
