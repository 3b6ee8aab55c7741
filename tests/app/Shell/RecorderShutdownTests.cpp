#include <QElapsedTimer>
#include <QSignalSpy>

#include "Capture/RecordingStore.h"
#include "HubFixture.h"
#include "Shell/CaptureRecordingEngine.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

// The real capture engine on generated tones and the real session store.
class RecorderShutdown : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    if (HasFatalFailure()) return;
    adjustParts = [](RecorderParts& parts) {
      parts.makeEngine = []() -> std::unique_ptr<RecordingEngine> {
        CaptureEngine::Options options = RecorderController::captureOptions();
        options.syntheticSources = true;
        options.segmentSeconds = 1;  // closed segments to recover after a short take
        return std::make_unique<CaptureRecordingEngine>(options, CaptureEngine::Dependencies{}, nullptr);
      };
      parts.archive = std::make_shared<RecordingStoreArchive>();
    };
  }
};

TEST_F(RecorderShutdown, aHubGoneWhileRecordingLeavesTheSessionForTheNextLaunchToRecover) {
  makeHub();
  signIn();
  startAndWait();
  QTest::qWait(2500);
  ASSERT_TRUE(hub->isRecording());

  QElapsedTimer destroying;
  destroying.start();
  hub.reset();
  // A hang, not a speed budget: closing the segment syncs it to disk, which takes seconds while
  // other processes write heavily.
  EXPECT_LT(destroying.elapsed(), 10000) << "shutdown is bounded";
  const auto unfinished = RecordingStore::unfinishedSessions();
  ASSERT_EQ(unfinished.size(), 1u) << "the session stays unfinished on disk";
  EXPECT_TRUE(UploadStore::pending().empty());

  client = makeClient(standinUrl());
  makeHub();
  signIn();
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrap();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }, 30s));
  EXPECT_EQ(hub->recoveredCount(), 1);
  EXPECT_EQ(hub->flashMessage(), QStringLiteral("중단된 녹음 1건을 복구했어요."));
  ASSERT_TRUE(hub->lastRecording().has_value());
  EXPECT_TRUE(hub->lastRecording()->recovered);
  EXPECT_EQ(hub->lastRecording()->id, unfinished[0].manifest.id);
  EXPECT_TRUE(RecordingStore::unfinishedSessions().empty());
  const auto pending = UploadStore::pending();
  EXPECT_EQ(pending.size() + (hub->jobs().job && hub->jobs().job->as<kvz::MeetingJob::Processing>() ? 1 : 0), 1u)
      << "enqueued (and perhaps already admitted by the stand-in)";
}

}  // namespace
}  // namespace welm::test
