/*
 * Drives a capture engine through system sleep and wake, by emitting the sleep signals or calling
 * the handlers directly, and checks its state, the manifest on disk and the joined recording.
 * SleepyEngine wires the engine to fake devices and a private signal object inside a temporary
 * data home. Recording runs in real time while the event loop turns, so measured spans are checked
 * with some slack, whereas frame counts from the manifest must match the recording exactly.
 */
#include <gtest/gtest.h>

#include "Capture/RecordingStore.h"
#include "Capture/SleepSignals.h"
#include "CaptureEngineTestSupport.h"
#include "FakeDevices.h"
#include "LogCapture.h"
#include "TemporaryDataHome.h"

using welm::CaptureEngine;
using namespace welm::test;
namespace fs = std::filesystem;

namespace {

// The engine is declared after the data home, the devices and the signals, so it is destroyed
// before them; it holds a pointer to `sleep`. The warning callback captures `this`, so an instance
// must stay where it was built.
struct SleepyEngine {
  TemporaryDataHome home;
  FakeDevices devices;
  welm::SleepSignals sleep;
  std::unique_ptr<CaptureEngine> engine;
  std::vector<std::string> warnings;
  fs::path dir;

  explicit SleepyEngine(bool synthetic, std::function<void(FakeDevices&)> script = {}) {
    // The script adjusts the fakes before the engine is built from them.
    if (script) script(devices);
    auto deps = devices.dependencies();
    deps.sleepSignals = &sleep;
    engine = std::make_unique<CaptureEngine>(engineOptions(synthetic), deps);
    engine->onWarning = [this](const std::string& w) { warnings.push_back(w); };
  }
  void start() { dir = welm::RecordingStore::rootDirectory() / engine->start(CaptureEngine::makeSessionID()); }
};

TEST(CaptureEngineSleep, SleepClosesTheSegmentAndWakeContinuesInTheNextOne) {
  SleepyEngine s(true);
  s.start();
  runEventsFor(1000ms);
  emit s.sleep.willSleep();
  // No event loop runs between the signal and this check, so the engine must have paused and
  // closed its segment by the time emit returns.
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::pausedForSleep);
  auto manifest = manifestIn(s.dir);
  ASSERT_EQ(manifest.segments.size(), 1u);
  EXPECT_TRUE(manifest.segments[0].finished);
  // One second is about 48000 frames; 40000 leaves roughly 0.17 s for starting up.
  EXPECT_GT(manifest.segments[0].frames, 40000);

  const double beforeWake = s.engine->elapsedSeconds();
  runEventsFor(300ms);
  EXPECT_GT(s.engine->elapsedSeconds(), beforeWake + 0.25) << "the clock runs on while paused";
  emit s.sleep.didWake();
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::recording);
  manifest = manifestIn(s.dir);
  ASSERT_EQ(manifest.segments.size(), 2u);
  EXPECT_EQ(manifest.segments[1].index, 1);
  EXPECT_FALSE(manifest.segments[1].finished);

  runEventsFor(1000ms);
  const auto recording = stopOnWorker(*s.engine);
  manifest = manifestIn(s.dir);
  ASSERT_EQ(manifest.segments.size(), 2u);
  EXPECT_TRUE(manifest.segments[0].finished);
  EXPECT_TRUE(manifest.segments[1].finished);
  const std::int64_t sum = manifest.segments[0].frames + manifest.segments[1].frames;
  // Frames divided by 48000 give the duration, and rounding the product removes the floating-point
  // error before the exact comparison.
  EXPECT_EQ(std::llround(recording.duration * 48000), sum);
  const auto channels = readAllChannels(recording.fileURL);
  EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), sum);
  EXPECT_TRUE(s.warnings.empty());
}

TEST(CaptureEngineSleep, SleepAndWakeActOnlyInTheirOwnState) {
  SleepyEngine s(true);
  emit s.sleep.willSleep();  // idle: nothing to do
  emit s.sleep.didWake();
  s.engine->handleWillSleep();
  s.engine->handleDidWake();
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::idle);
  // Signals that arrive while idle must not even create the recordings folder.
  EXPECT_FALSE(fs::exists(welm::RecordingStore::rootDirectory()));

  s.start();
  runEventsFor(600ms);
  s.engine->handleDidWake();  // no sleep came first
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::recording);
  EXPECT_EQ(manifestIn(s.dir).segments.size(), 1u);

  s.engine->handleWillSleep();
  const auto closed = manifestIn(s.dir);
  s.engine->handleWillSleep();  // already paused
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::pausedForSleep);
  // A second sleep must leave the manifest exactly as the first one did, with no further segment
  // closed or opened.
  EXPECT_EQ(manifestIn(s.dir), closed);
  s.engine->handleDidWake();
  runEventsFor(600ms);
  stopOnWorker(*s.engine);

  // After stop the sleep no longer reach the engine.
  emit s.sleep.willSleep();
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::idle);
}

TEST(CaptureEngineSleep, AMicrophoneThatDoesNotComeBackLeavesSilenceAndNoWarning) {
  // Only resuming fails, so the microphone records normally until the sleep.
  SleepyEngine s(false, [](FakeDevices& d) { d.mic.resumeError = "장치가 사라졌습니다"; });
  LogCapture log;
  s.start();
  // Waiting until the system audio runs keeps a slow start from counting as silence on that
  // channel, which is compared with the microphone's below.
  ASSERT_TRUE(runEventsUntil([&] { return s.engine->systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  runEventsFor(800ms);
  emit s.sleep.willSleep();
  EXPECT_FALSE(s.devices.systemRecord->running.load()) << "the far side pauses too";
  emit s.sleep.didWake();
  EXPECT_EQ(s.engine->state(), CaptureEngine::State::recording);
  EXPECT_TRUE(s.devices.systemRecord->running.load()) << "and comes back";
  runEventsFor(1000ms);
  const auto recording = stopOnWorker(*s.engine);

  EXPECT_TRUE(s.warnings.empty());
  EXPECT_TRUE(log.contains("mic resume failed: 장치가 사라졌습니다"));
  EXPECT_EQ(s.devices.micRecord->pauses.load(), 1);
  // One failed attempt and no retry. The system audio instead comes back through a second start,
  // hence the 2 below.
  EXPECT_EQ(s.devices.micRecord->resumes.load(), 1);
  EXPECT_EQ(s.devices.systemRecord->pauses.load(), 1);
  EXPECT_EQ(s.devices.systemRecord->starts.load(), 2);
  EXPECT_EQ(s.engine->systemAudioState(), CaptureEngine::SystemAudioState::stopped);
  // The host clock ran on between sleep and wake here (fsyncs, restarts): that time is silence
  // on both channels, as it would be after a real suspend's last flush.
  EXPECT_GT(recording.micSilenceSeconds, 0.95);
  // The microphone is silent for the whole second after the wake, the system audio only until it
  // has restarted, so at least 0.7 s must lie between them.
  EXPECT_LT(recording.systemSilenceSeconds, recording.micSilenceSeconds - 0.7);
  const auto channels = readAllChannels(recording.fileURL);
  // The window runs from 0.8 s to 0.1 s before the end, which lies inside the second recorded
  // after the wake and clear of the edge at the stop.
  const double end = recording.duration - 0.1;
  EXPECT_LT(rms(window(channels[0], end - 0.7, end)), 1e-3) << "no microphone after the wake";
  // A sine of amplitude 0.0625 has an RMS of 0.0625 / √2, about 0.044, so 0.038 to 0.050 passes.
  EXPECT_NEAR(rms(window(channels[1], end - 0.7, end)), 0.0625 / std::sqrt(2.0), 0.006) << "the far side came back";
}

TEST(CaptureEngineSleep, StopWhilePausedKeepsWhatCameBeforeTheSleep) {
  SleepyEngine s(false);
  s.start();
  runEventsFor(800ms);
  emit s.sleep.willSleep();
  const auto closed = manifestIn(s.dir).segments.at(0);
  runEventsFor(300ms);
  const auto recording = stopOnWorker(*s.engine);
  // The 300 ms spent paused and the stop itself add no frames to the segment closed at sleep.
  EXPECT_EQ(std::llround(recording.duration * 48000), closed.frames);
  const auto manifest = manifestIn(s.dir);
  EXPECT_EQ(manifest.segments.size(), 1u);
  EXPECT_EQ(manifest.finalFile, "recording.m4a");
  EXPECT_TRUE(s.warnings.empty());
}

}  // namespace
