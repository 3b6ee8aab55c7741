// A process that records is killed outright; the next launch recovers every segment it closed.
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

#include "Capture/RecordingStore.h"
#include "CaptureEngineTestSupport.h"
#include "ChildMode.h"
#include "ChildProcess.h"
#include "KVZCore/Recording/RecordingRecovery.h"
#include "TemporaryDataHome.h"

using welm::CaptureEngine;
using welm::RecordingStore;
using namespace welm::test;

// Records test tones in one-second segments until it is killed; prints the session id first.
WELM_CHILD_MODE(record_until_killed) {
  (void)args;
  CaptureEngine engine(engineOptions(true, 1.0), {});
  std::cout << engine.start(CaptureEngine::makeSessionID()) << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

namespace {

TEST(CaptureCrash, KilledRecordingIsRecoveredUpToItsLastClosedSegment) {
  TemporaryDataHome home;  // the child inherits XDG_DATA_HOME
  std::vector<std::string> argv{"/proc/self/exe"};
  for (auto& a : childModeArguments("record_until_killed", {})) argv.push_back(a);
  auto child = ChildProcess::start(argv);
  ASSERT_TRUE(child.has_value());
  const auto id = child->readLine(30s);
  ASSERT_TRUE(id.has_value());
  const auto dir = RecordingStore::rootDirectory() / *id;

  // Several seconds in, with at least three segments closed and the next one being written.
  ASSERT_TRUE(runEventsUntil(
      [&] {
        try {
          return manifestIn(dir).segments.size() >= 5;
        } catch (const std::exception&) {
          return false;
        }
      },
      20s));
  EXPECT_TRUE(RecordingStore::unfinishedSessions().empty()) << "a session being recorded is not offered";
  std::this_thread::sleep_for(400ms);  // somewhere inside the open segment
  child->kill(SIGKILL);
  ASSERT_EQ(child->wait(5s), 128 + SIGKILL);

  const auto unfinished = RecordingStore::unfinishedSessions();
  ASSERT_EQ(unfinished.size(), 1u);
  const auto& manifest = unfinished[0].manifest;
  EXPECT_EQ(manifest.id, *id);
  const auto closed = kvz::RecordingRecovery::closedSegments(manifest);
  ASSERT_GE(closed.size(), 4u);
  for (const auto& segment : manifest.segments) {
    if (segment.finished) {
      EXPECT_LT(segment.index, static_cast<std::int64_t>(closed.size())) << "every closed segment joins";
    }
  }
  for (const auto& segment : closed) EXPECT_EQ(segment.frames, 48000) << segment.file;
  const std::int64_t frames = kvz::RecordingRecovery::recoverableFrames(manifest);

  const auto recording = RecordingStore::recover(unfinished[0], 80000);
  EXPECT_TRUE(recording.recovered);
  EXPECT_EQ(std::llround(recording.duration * 48000), frames);
  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), frames);
  EXPECT_NEAR(measuredFrequency(window(channels[0], 0.2, 3.5)), 440, 1.0);
  EXPECT_NEAR(measuredFrequency(window(channels[1], 0.2, 3.5)), 1000, 1.0);
  EXPECT_TRUE(RecordingStore::unfinishedSessions().empty());
}

}  // namespace
