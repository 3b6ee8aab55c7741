// Stop and recovery share the one joiner: a join cancelled at quit leaves the session as it was,
// and recovery (itself cancellable) joins it later.
#include <gtest/gtest.h>

#include "Capture/AacFileReader.h"
#include "Capture/RecordingStore.h"
#include "Capture/SegmentJoiner.h"
#include "CaptureEngineTestSupport.h"
#include "FakeDevices.h"
#include "KVZCore/Recording/RecordingRecovery.h"
#include "TemporaryDataHome.h"

using welm::CaptureEngine;
using welm::RecordingStore;
using welm::SegmentJoiner;
using namespace welm::test;
namespace fs = std::filesystem;

namespace {

TEST(CaptureEngineJoin, AJoinCancelledAtQuitLeavesTheSessionToRecovery) {
  TemporaryDataHome home;
  FakeDevices devices;
  auto engine = std::make_unique<CaptureEngine>(engineOptions(true, 0.5), devices.dependencies());
  const std::string id = engine->start(CaptureEngine::makeSessionID());
  runEventsFor(1500ms);
  engine->cancelJoin();
  EXPECT_THROW(stopOnWorker(*engine), SegmentJoiner::Cancelled);
  engine.reset();  // the app drops the engine; the session is no longer held

  const fs::path dir = RecordingStore::sessionDirectory(id, false);
  const auto manifest = manifestIn(dir);
  EXPECT_FALSE(manifest.finishedAt.has_value());
  EXPECT_GE(kvz::RecordingRecovery::closedSegments(manifest).size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "recording.m4a"));
  const auto unfinished = RecordingStore::unfinishedSessions();
  ASSERT_EQ(unfinished.size(), 1u);

  std::stop_source quit;
  quit.request_stop();
  EXPECT_THROW(RecordingStore::recover(unfinished.front(), 80000, quit.get_token()), SegmentJoiner::Cancelled);
  EXPECT_EQ(manifestIn(dir), manifest);
  EXPECT_FALSE(fs::exists(dir / "recording.m4a"));

  const auto recovered = RecordingStore::recover(unfinished.front(), 80000);
  EXPECT_TRUE(recovered.recovered);
  EXPECT_EQ(welm::AacFileReader(recovered.fileURL).length(), kvz::RecordingRecovery::recoverableFrames(manifest));
  EXPECT_TRUE(manifestIn(dir).finishedAt.has_value());
}

TEST(CaptureEngineJoin, AQuitAfterAFailedJoinAddsNothingToTheSession) {
  TemporaryDataHome home;
  FakeDevices devices;
  auto engine = std::make_unique<CaptureEngine>(engineOptions(true, 0.5), devices.dependencies());
  const std::string id = engine->start(CaptureEngine::makeSessionID());
  runEventsFor(1500ms);
  const fs::path dir = RecordingStore::sessionDirectory(id, false);
  const auto closed = kvz::RecordingRecovery::closedSegments(manifestIn(dir));
  ASSERT_FALSE(closed.empty());
  // A segment that no longer decodes: the join at stop fails.
  std::ofstream(dir / closed.front().file, std::ios::binary | std::ios::trunc) << "not audio";
  EXPECT_ANY_THROW(stopOnWorker(*engine));
  const auto afterStop = manifestIn(dir);

  // The app drops the engine after the failed stop, which closes it as for a quit, a while later.
  runEventsFor(1000ms);
  engine->closeForQuit();
  engine.reset();
  const auto afterQuit = manifestIn(dir);
  EXPECT_EQ(afterQuit, afterStop);
  EXPECT_LE(kvz::RecordingRecovery::recoverableFrames(afterQuit), kvz::RecordingRecovery::recoverableFrames(afterStop));
}

}  // namespace
