/*
 * Runs a CaptureEngine in real time and checks the files, states, counters and callbacks that come
 * out of it. A test makes a temporary data home, scripts the fake devices, and builds the engine
 * from engineOptions and the devices' dependencies. With true as the first option the engine
 * records its own two test tones; with false it records the fake microphone and far side. Between
 * start and stop the test turns the event loop with runEventsFor or runEventsUntil, and
 * stopOnWorker returns the finished recording. Elapsed time and counters must be read before the
 * stop, because they are zero once the session has ended.
 */
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Capture/RecordingStore.h"
#include "CaptureEngineTestSupport.h"
#include "KVZCore/Recording/CaptureError.h"
#include "FakeDevices.h"
#include "LogCapture.h"
#include "KVZCore/Recording/RecordingRecovery.h"
#include "TemporaryDataHome.h"

using welm::CaptureEngine;
using namespace welm::test;
namespace fs = std::filesystem;

namespace {

// Stands still: no frame of the session is ever reached.
class FrozenHostClock final : public welm::HostClock {
 public:
  // Start and stop both read the same tick, so the time between them is zero and so is the number
  // of frames.
  std::uint64_t now() const override { return 1'000'000'000; }
  double ticksPerSecond() const override { return 1e9; }
};

// Collects what the engine reports. The callbacks hold a plain pointer to this object, so it must
// stay at its address for as long as the engine can still call them. The vectors have no lock.
struct Captured {
  std::vector<CaptureEngine::Levels> levels;
  std::vector<std::string> warnings;

  void attach(CaptureEngine& engine) {
    engine.onLevels = [this](CaptureEngine::Levels l) { levels.push_back(l); };
    engine.onWarning = [this](const std::string& w) { warnings.push_back(w); };
  }
};

TEST(CaptureEngine, SyntheticRecordingHoldsBothTonesAtTheirLevels) {
  TemporaryDataHome home;
  FakeDevices devices;
  CaptureEngine engine(engineOptions(true), devices.dependencies());
  Captured captured;
  captured.attach(engine);

  // start returns the id of the session in force, here the one passed in; it also names the
  // session's folder, which is examined below.
  const std::string id = engine.start(CaptureEngine::makeSessionID());
  EXPECT_EQ(engine.state(), CaptureEngine::State::recording);
  EXPECT_EQ(engine.systemAudioState(), CaptureEngine::SystemAudioState::running);
  runEventsFor(3000ms);
  // Blocks follow each other on the frame clock: nothing is lost after the start. The first
  // blocks cover a period before their tick, part of it before the start: counted apart.
  const auto stats = engine.stats();
  EXPECT_GT(stats.framesWritten, 0);
  EXPECT_EQ(stats.micDroppedFrames, 0);
  EXPECT_EQ(stats.systemDroppedFrames, 0);
  EXPECT_GT(stats.micFramesBeforeStart, 0);
  // At 48000 frames a second these bounds are 47 ms for the microphone and 31 ms for the far side.
  EXPECT_LE(stats.micFramesBeforeStart, 2256);
  EXPECT_LE(stats.systemFramesBeforeStart, 1488);
  EXPECT_EQ(stats.micClampedGaps + stats.systemClampedGaps, 0);
  // Read before the stop, since it falls back to 0 when the session ends.
  const double elapsed = engine.elapsedSeconds();
  const auto recording = stopOnWorker(engine);

  // The tones take the place of both sources, so nobody is asked for permission and neither fake
  // device is opened.
  EXPECT_EQ(*devices.permissionAsked, 0);
  EXPECT_EQ(devices.micRecord->starts.load(), 0);
  EXPECT_EQ(devices.systemRecord->creates.load(), 0);
  EXPECT_EQ(engine.systemAudioState(), CaptureEngine::SystemAudioState::stopped);
  EXPECT_EQ(engine.state(), CaptureEngine::State::idle);

  const fs::path dir = welm::RecordingStore::rootDirectory() / id;
  EXPECT_EQ(recording.id, id);
  EXPECT_EQ(recording.fileURL, dir / "recording.m4a");
  EXPECT_GE(elapsed, 3.0);
  // The stop waits for the blocks of its moment: the recording is not a block short.
  EXPECT_GE(recording.duration, elapsed - 0.02);
  // The elapsed time was read shortly before the stop, so the file may be longer by the time the
  // stop took to take hold.
  EXPECT_LE(recording.duration, elapsed + 0.2);
  EXPECT_FALSE(recording.recovered);
  EXPECT_LT(recording.micSilenceSeconds, 0.1);
  EXPECT_LT(recording.systemSilenceSeconds, 0.1);

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].size(), channels[1].size());
  // Compared exactly: the reported duration must be the file's own frame count at 48 kHz, not a
  // time read from the clock.
  EXPECT_EQ(static_cast<double>(channels[0].size()), recording.duration * 48000);
  struct Expected {
    double frequency, amplitude;
  };
  // The first channel is the microphone, the second the far side.
  const Expected expected[] = {{440, 0.25}, {1000, 0.0625}};
  for (std::size_t c = 0; c < 2; ++c) {
    // A tenth of a second is cut from each end so that the edges of the recording do not weigh on
    // the measurements.
    const auto middle = window(channels[c], 0.1, recording.duration - 0.1);
    EXPECT_NEAR(measuredFrequency(middle), expected[c].frequency, 1.0) << "channel " << c + 1;
    // The RMS of a sine is its amplitude divided by the square root of 2: 0.25 gives about 0.177,
    // with 0.0125 allowed either way.
    EXPECT_NEAR(rms(middle), expected[c].amplitude / std::sqrt(2.0), expected[c].amplitude * 0.05) << "channel " << c + 1;
  }

  // Everything of the session is private to the user.
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Masking with perms::all leaves the nine read, write and execute bits, which must be exactly
    // 0600. The loop covers each entry the folder holds, not a fixed list of names.
    EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
  }
  // The folder is 0700, because its owner needs the execute bit to enter it.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  const auto manifest = manifestIn(dir);
  EXPECT_EQ(manifest.finalFile, "recording.m4a");
  EXPECT_TRUE(manifest.finishedAt.has_value());
  // An ASSERT, because the next line indexes the first segment.
  ASSERT_EQ(manifest.segments.size(), 1u);
  EXPECT_TRUE(manifest.segments[0].finished);

  // Test tones reach the meters as a device's blocks do: 440 Hz at 0.25 is about -15 dBFS, 0.75
  // on the -60 dB scale; 0.0625 is about -27 dBFS, 0.55.
  ASSERT_GT(captured.levels.size(), 10u);
  CaptureEngine::Levels highest;
  // The two maxima are taken separately, so they may come from different reports. The peak is used
  // rather than the last report, because the smoothed levels need time to rise.
  for (const auto& l : captured.levels) highest = {std::max(highest.mic, l.mic), std::max(highest.system, l.system)};
  EXPECT_NEAR(highest.mic, 0.75f, 0.02f);
  EXPECT_NEAR(highest.system, 0.55f, 0.02f);
  EXPECT_TRUE(captured.warnings.empty());
}

TEST(CaptureEngine, SyntheticTonesHaveNoClicksInTheSegmentsOrAcrossTheirSeam) {
  TemporaryDataHome home;
  FakeDevices devices;
  // With 2.0 as the second option, three seconds of recording give two segments and so one seam to
  // look at.
  CaptureEngine engine(engineOptions(true, 2.0), devices.dependencies());
  const std::string id = engine.start(CaptureEngine::makeSessionID());
  runEventsFor(3000ms);
  stopOnWorker(engine);
  const fs::path dir = welm::RecordingStore::rootDirectory() / id;
  ASSERT_EQ(manifestIn(dir).segments.size(), 2u);

  struct Tone {
    double frequency, amplitude;
  };
  const Tone tones[] = {{440, 0.25}, {1000, 0.0625}};
  // Each file holds one unbroken sine, from the session's first frames to its last (the recording
  // ends where the tones' last blocks end); the joined file holds it across the seam of the two
  // segments. Only the codec's first frame is left out: the tone starts there at full swing, and
  // the encoder spreads that edge over it. The same holds for the first segment's last frame when
  // the drained block it ended with had few frames after it to end the encoder on (a busy
  // machine's timing); the seam is checked in the joined file.
  const std::size_t sessionStart = 2048, sessionEnd = 480, segmentEnd = 1024;
  struct File {
    const char* name;
    bool startsTheSession, endsTheSession;
  };
  // The flags say which ends of a file are ends of the session, which decides the margins. The
  // joined file has both, so its seam lies inside the checked range.
  for (const File& file : {File{"seg-000.m4a", true, false}, File{"seg-001.m4a", false, true},
                           File{"recording.m4a", true, true}}) {
    const auto channels = readAllChannels(dir / file.name);
    ASSERT_EQ(channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
      const auto& samples = channels[c];
      const Tone& t = tones[c];
      const std::size_t from = file.startsTheSession ? sessionStart : 0;
      // The subtraction is unsigned, so a file must hold at least as many frames as its margin;
      // the shortest one here runs for roughly a second.
      const std::size_t to = samples.size() - (file.endsTheSession ? sessionEnd : segmentEnd);
      float peak = 0;
      for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(samples[i]));
      // The bound is 0.3 for the 0.25 tone and 0.075 for the 0.0625 tone, which catches a spike
      // standing out of the wave.
      EXPECT_LT(peak, 1.2 * t.amplitude) << file.name << " channel " << c + 1;
      const auto deviation = deviationFromOneSine(samples, t.frequency, from, to);
      // A jump in phase can stay under the peak bound, but it no longer fits one sine over the
      // whole range. The limits come to 0.0145 and about 0.0051.
      EXPECT_LT(deviation.largest, 0.05 * t.amplitude + 0.002)
          << file.name << " channel " << c + 1 << " at frame " << deviation.at;
    }
  }
}

TEST(CaptureEngine, FarSideStatesReadBackFromTheirRawValues) {
  for (auto state : {CaptureEngine::SystemAudioState::idle, CaptureEngine::SystemAudioState::starting,
                     CaptureEngine::SystemAudioState::running, CaptureEngine::SystemAudioState::failed,
                     CaptureEngine::SystemAudioState::stopped}) {
    EXPECT_EQ(CaptureEngine::systemAudioStateFromRaw(CaptureEngine::rawValue(state)), state);
  }
  EXPECT_EQ(CaptureEngine::rawValue(CaptureEngine::SystemAudioState::running), "running");
  // Reading back is exact: a different case, a trailing space or an empty text gives no state
  // instead of a near match.
  for (const char* other : {"", "Running", "paused", "running "}) {
    EXPECT_FALSE(CaptureEngine::systemAudioStateFromRaw(other).has_value()) << other;
  }
}

TEST(CaptureEngine, SessionIdsAreDateTimeAndFourHexCharacters) {
  const QRegularExpression pattern("^\\d{8}-\\d{6}-[0-9A-F]{4}$");
  // One id could match by luck, as a suffix of digits alone says nothing about letter case; twenty
  // give a wrong form more chances to show.
  for (int i = 0; i < 20; ++i) {
    const auto id = QString::fromStdString(CaptureEngine::makeSessionID());
    EXPECT_TRUE(pattern.match(id).hasMatch()) << id.toStdString();
  }
}

TEST(CaptureEngine, StartWhileRecordingReturnsTheRunningSession) {
  TemporaryDataHome home;
  FakeDevices devices;
  CaptureEngine engine(engineOptions(false), devices.dependencies());
  EXPECT_EQ(engine.start("20240305-090702-AAAA"), "20240305-090702-AAAA");
  // The second id is dropped: the caller gets the running session's id, and there is no second
  // device start, permission request or folder.
  EXPECT_EQ(engine.start("20240305-090703-BBBB"), "20240305-090702-AAAA");
  EXPECT_EQ(devices.micRecord->starts.load(), 1);
  EXPECT_EQ(*devices.permissionAsked, 1);
  EXPECT_FALSE(fs::exists(welm::RecordingStore::rootDirectory() / "20240305-090703-BBBB"));
  // Some frames have to pass before the stop, because a stop with none throws nothingRecorded.
  runEventsFor(700ms);
  stopOnWorker(engine);
}

TEST(CaptureEngine, AnIdOfASessionOnDiskIsNotRecordedOver) {
  TemporaryDataHome home;
  FakeDevices devices;
  const std::string id = "20240305-090702-AAAA";
  {
    // The first engine lives in its own block, so it is gone before a second one is given the same
    // id.
    CaptureEngine first(engineOptions(true), devices.dependencies());
    first.start(id);
    runEventsFor(700ms);
    stopOnWorker(first);
  }
  const fs::path dir = welm::RecordingStore::rootDirectory() / id;
  // Taken before the refused start, so the checks below can show that the refusal left the
  // manifest and the recording as they were.
  const auto before = manifestIn(dir);
  const auto recordingSize = fs::file_size(dir / "recording.m4a");
  CaptureEngine second(engineOptions(true), devices.dependencies());
  EXPECT_THROW(second.start(id), welm::RecordingStore::RefusedError);
  EXPECT_EQ(second.state(), CaptureEngine::State::idle);
  EXPECT_EQ(manifestIn(dir), before);
  EXPECT_EQ(fs::file_size(dir / "recording.m4a"), recordingSize);
  EXPECT_GT(fs::file_size(dir / "seg-000.m4a"), 0u);
}

TEST(CaptureEngine, StopWhenNotRecordingIsNotRecording) {
  TemporaryDataHome home;
  FakeDevices devices;
  CaptureEngine engine(engineOptions(true), devices.dependencies());
  // A new engine refuses to stop just as one whose session has already ended does.
  EXPECT_THROW(engine.stop(), kvz::CaptureError) << "never started";
  engine.start(CaptureEngine::makeSessionID());
  runEventsFor(700ms);
  stopOnWorker(engine);
  // Caught by hand because EXPECT_THROW compares only the type, and here the error must equal
  // notRecording.
  try {
    engine.stop();
    FAIL() << "second stop succeeded";
  } catch (const kvz::CaptureError& e) {
    EXPECT_EQ(e, kvz::CaptureError::notRecording());
  }
}

TEST(CaptureEngine, StopBeforeAnyFramePassedIsNothingRecorded) {
  TemporaryDataHome home;
  FakeDevices devices;
  auto deps = devices.dependencies();
  // The clock is swapped in a copy of the dependencies before the engine is built from them.
  deps.clock = std::make_shared<FrozenHostClock>();
  CaptureEngine engine(engineOptions(true), deps);
  engine.start(CaptureEngine::makeSessionID());
  // Real time passes and events run, yet by the engine's clock the session has no length.
  runEventsFor(200ms);
  try {
    engine.stop();
    FAIL() << "a recording of no frames";
  } catch (const kvz::CaptureError& e) {
    EXPECT_EQ(e, kvz::CaptureError::nothingRecorded());
  }
}

TEST(CaptureEngine, RefusedMicrophoneCreatesNothing) {
  TemporaryDataHome home;
  FakeDevices devices;
  devices.allowMicrophone = false;
  CaptureEngine engine(engineOptions(false), devices.dependencies());
  try {
    engine.start(CaptureEngine::makeSessionID());
    FAIL() << "started without permission";
  } catch (const kvz::CaptureError& e) {
    EXPECT_EQ(e, kvz::CaptureError::microphonePermissionDenied());
  }
  // Even the root folder is absent, so permission has to be settled before anything is created on
  // disk.
  EXPECT_FALSE(fs::exists(welm::RecordingStore::rootDirectory()));
  EXPECT_EQ(devices.micRecord->starts.load(), 0);
  EXPECT_EQ(engine.state(), CaptureEngine::State::idle);
}

TEST(CaptureEngine, FailedMicrophoneStartLeavesNoSessionBehind) {
  TemporaryDataHome home;
  FakeDevices devices;
  // The text is not ASCII, so the comparison below also shows that its bytes reach the caller of
  // start unchanged.
  devices.mic.startError = "마이크를 열 수 없습니다";
  CaptureEngine engine(engineOptions(false), devices.dependencies());
  const std::string id = CaptureEngine::makeSessionID();
  try {
    engine.start(id);
    FAIL() << "started without a microphone";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "마이크를 열 수 없습니다");
  }
  EXPECT_FALSE(fs::exists(welm::RecordingStore::rootDirectory() / id));
  EXPECT_TRUE(welm::RecordingStore::allSessions().empty());
  // The far side is not created when the microphone fails, so there is nothing of it to tear down.
  EXPECT_EQ(devices.systemRecord->creates.load(), 0);
  EXPECT_EQ(engine.state(), CaptureEngine::State::idle);
  EXPECT_EQ(engine.elapsedSeconds(), 0);
  // After a failed start the engine counts as not recording, so a stop throws as it does on a new
  // engine.
  EXPECT_THROW(engine.stop(), kvz::CaptureError);
}

TEST(CaptureEngine, AFailingFarSideLeavesASilentSecondChannelAndOneWarning) {
  // One way for the far side to fail: script changes the fake before the engine is built, and
  // warning is the exact text the user should get.
  struct Case {
    const char* name;
    std::function<void(FakeSystemAudio::Script&)> script;
    std::string warning;
  };
  const Case cases[] = {
      // Errors other than the engine's own reach the user as the general sentence.
      {"create fails", [](auto& s) { s.createError = "pa_context_connect failed"; },
       kvz::captureUserText(std::runtime_error("pa_context_connect failed"))},
      {"start fails", [](auto& s) { s.startError = "monitor stream failed"; },
       kvz::captureUserText(std::runtime_error("monitor stream failed"))},
      {"no usable format", [](auto& s) { s.format.channelCount = 0; },
       kvz::CaptureError::formatUnavailable("tap format").errorDescription()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDataHome home;
    FakeDevices devices;
    c.script(devices.system);
    CaptureEngine engine(engineOptions(false), devices.dependencies());
    Captured captured;
    captured.attach(engine);
    engine.start(CaptureEngine::makeSessionID());
    // start returns before the far side has been set up, so the failure has to be awaited instead
    // of checked at once.
    ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::failed; }));
    runEventsFor(1500ms);
    const auto recording = stopOnWorker(engine);

    // Comparing the whole vector checks both the text and that it was reported once only.
    EXPECT_EQ(captured.warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(engine.systemAudioState(), CaptureEngine::SystemAudioState::failed) << "stop keeps failed";
    EXPECT_EQ(engine.systemAudioError(), c.warning);
    // The far channel stays in the file and counts as silence for its whole length, while the
    // microphone's silence stays under 0.1 s.
    EXPECT_NEAR(recording.systemSilenceSeconds, recording.duration, 0.01);
    EXPECT_LT(recording.micSilenceSeconds, 0.1);
    EXPECT_EQ(devices.systemRecord->destroys.load(), 1) << "the failed source is torn down once";
    const auto channels = readAllChannels(recording.fileURL);
    EXPECT_LT(rms(channels[1]), 1e-4);
    EXPECT_NEAR(measuredFrequency(window(channels[0], 0.2, recording.duration - 0.1)), 440, 1.0);
  }
}

TEST(CaptureEngine, AStalledMicrophoneBecomesSilenceWithoutShiftingTheFarSide) {
  TemporaryDataHome home;
  FakeDevices devices;
  // The microphone delivers nothing from second 1 to second 2, so about one second of silence must
  // be counted for it.
  devices.mic.quietFrom = 1.0;
  devices.mic.quietTo = 2.0;
  devices.system.format = welm::PcmFormat{44100, 2, AV_SAMPLE_FMT_FLT};  // resampled and folded
  CaptureEngine engine(engineOptions(false), devices.dependencies());
  engine.start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  runEventsFor(3200ms);
  const auto recording = stopOnWorker(engine);

  EXPECT_NEAR(recording.micSilenceSeconds, 1.0, 0.12);
  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  // The window keeps 0.1 s away from both edges of the stall, so slightly late or early blocks do
  // not spoil it.
  EXPECT_LT(rms(window(channels[0], 1.1, 1.9)), 1e-3) << "the stall is silence";
  for (auto [from, to] : {std::pair{0.3, 0.9}, std::pair{2.2, 2.9}}) {
    EXPECT_NEAR(measuredFrequency(window(channels[0], from, to)), 440, 2.0) << from;
  }
  // The far side runs on through the stall at its own level and pitch.
  EXPECT_LT(recording.systemSilenceSeconds, 0.1);
  for (auto [from, to] : {std::pair{0.3, 0.9}, std::pair{1.1, 1.9}, std::pair{2.2, 2.9}}) {
    const auto farSide = window(channels[1], from, to);
    EXPECT_NEAR(measuredFrequency(farSide), 1000, 2.0) << from;
    // 0.0625 divided by the square root of 2 is about 0.044. Folding two channels into one must
    // therefore leave the level unchanged.
    EXPECT_NEAR(rms(farSide), 0.0625 / std::sqrt(2.0), 0.006) << from;
  }
}

TEST(CaptureEngine, StopWhileTheFarSideIsStillBeingBuiltTearsItDown) {
  TemporaryDataHome home;
  FakeDevices devices;
  // The gate holds the far side's creation until the test opens it, so the stop is sure to fall in
  // the middle of the setup.
  devices.system.createGate = std::make_shared<Gate>();
  // Held by pointer so that the engine can be destroyed before the warnings are checked, which
  // then includes its teardown.
  auto engine = std::make_unique<CaptureEngine>(engineOptions(false), devices.dependencies());
  Captured captured;
  captured.attach(*engine);
  engine->start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(devices.system.createGate->waitUntilReached());
  runEventsFor(700ms);
  const auto recording = stopOnWorker(*engine);  // does not wait for the blocked setup
  EXPECT_GT(recording.duration, 0);
  // The setup is still blocked, so the state is neither stopped nor failed yet.
  EXPECT_EQ(engine->systemAudioState(), CaptureEngine::SystemAudioState::starting);

  devices.system.createGate->open();
  // Once creation returns after the stop, the late source must be destroyed without ever having
  // been started; otherwise it would run with no session to feed.
  ASSERT_TRUE(runEventsUntil([&] { return devices.systemRecord->destroys.load() == 1; }));
  EXPECT_EQ(devices.systemRecord->starts.load(), 0);
  EXPECT_FALSE(devices.systemRecord->running.load());
  EXPECT_NE(engine->systemAudioState(), CaptureEngine::SystemAudioState::running);
  engine.reset();
  EXPECT_TRUE(captured.warnings.empty());
}

TEST(CaptureEngine, BlocksInFlightAfterTheEngineIsGoneAreIgnored) {
  TemporaryDataHome home;
  FakeDevices devices;
  // A microphone that keeps its handler, as a source with a callback already running would.
  struct KeepingMicrophone final : welm::MicrophoneSource {
    // Shared with the test, so the handler outlives both the microphone and the engine.
    std::shared_ptr<Handler> kept;
    explicit KeepingMicrophone(std::shared_ptr<Handler> slot) : kept(std::move(slot)) {}
    // Delivers nothing by itself; the test calls the kept handler when it wants a block to arrive.
    void start(Handler handler) override { *kept = std::move(handler); }
    void stop() override {}
    void pause() override {}
    void resume() override {}
  };
  auto kept = std::make_shared<welm::MicrophoneSource::Handler>();
  auto deps = devices.dependencies();
  deps.makeMicrophone = [kept](const welm::MicrophoneSource::Config&) { return std::make_unique<KeepingMicrophone>(kept); };
  // Counts callbacks, one for each block, and not the samples in them.
  std::atomic<int> samplesSeen{0};
  const std::vector<float> block(480, 0.5f);
  {
    // The inner block ends the engine's life while the handler lives on in kept.
    CaptureEngine engine(engineOptions(false), deps);
    engine.onMicSamples = [&](const float*, std::int64_t) { ++samplesSeen; };
    engine.start(CaptureEngine::makeSessionID());
    (*kept)(block.data(), 480, kvz::BlockTime{devices.clock->now(), false});
    // Checked without turning the event loop: the sample callback has run by the time the handler
    // returns.
    EXPECT_EQ(samplesSeen.load(), 1);
    runEventsFor(600ms);
    stopOnWorker(engine);
    (*kept)(block.data(), 480, kvz::BlockTime{devices.clock->now(), false});  // after stop
  }
  (*kept)(block.data(), 480, kvz::BlockTime{devices.clock->now(), false});  // after the engine is gone
  // Still 1: the calls after the stop and after the destruction returned without reaching the
  // callback, which would otherwise have gone through an engine that no longer exists.
  EXPECT_EQ(samplesSeen.load(), 1);
}

TEST(CaptureEngine, MicrophoneBlocksRaiseTheLevelsAndReachTheSampleCallbacks) {
  TemporaryDataHome home;
  FakeDevices devices;
  CaptureEngine engine(engineOptions(false), devices.dependencies());
  Captured captured;
  captured.attach(engine);
  // Atomic, so the sample callbacks may run on a thread other than the test's.
  std::atomic<std::int64_t> micFrames{0}, systemFrames{0};
  engine.onMicSamples = [&](const float*, std::int64_t n) { micFrames += n; };
  engine.onSystemSamples = [&](const float*, std::int64_t n) { systemFrames += n; };
  engine.start(CaptureEngine::makeSessionID());
  runEventsFor(1500ms);
  const auto stats = engine.stats();
  EXPECT_GT(stats.framesWritten, 0);
  EXPECT_GT(engine.elapsedSeconds(), 1.4);
  stopOnWorker(engine);

  // Compared after the stop, when both counts are final: each frame the fake delivered must have
  // passed through the callback.
  EXPECT_EQ(micFrames.load(), devices.micRecord->deliveredFrames.load());
  // More than one second's worth out of the 1.5 s run, which leaves room for the far side to start
  // later than the microphone.
  EXPECT_GT(systemFrames.load(), 48000);
  ASSERT_FALSE(captured.levels.empty());
  // 440 Hz at 0.25 is about -15 dBFS: 0.75 on the -60 dB scale; 0.0625 is about -27 dBFS: 0.55.
  // The smoothed levels rise to those and never beyond (the last pumps may fall back).
  CaptureEngine::Levels highest;
  for (const auto& l : captured.levels) highest = {std::max(highest.mic, l.mic), std::max(highest.system, l.system)};
  EXPECT_NEAR(highest.mic, 0.75f, 0.02f);
  EXPECT_NEAR(highest.system, 0.55f, 0.02f);
  EXPECT_EQ(engine.stats().framesWritten, 0) << "counters end with the session";
  EXPECT_EQ(engine.elapsedSeconds(), 0);
}

TEST(CaptureEngine, FailingSegmentWritesWarnOnEveryPumpWhileTheRecordingGoesOn) {
  TemporaryDataHome home;
  FakeDevices devices;
  // Segments of 0.25 s make the engine need a new file several times within each of the waits
  // below.
  CaptureEngine engine(engineOptions(true, 0.25), devices.dependencies());
  Captured captured;
  captured.attach(engine);
  const std::string id = engine.start(CaptureEngine::makeSessionID());
  runEventsFor(900ms);
  // The open segment keeps its file; the next one cannot be created where the folder was.
  const fs::path dir = welm::RecordingStore::rootDirectory() / id;
  const fs::path aside = dir.parent_path() / "aside";
  fs::rename(dir, aside);
  // With a plain file at the folder's path nothing can be created beneath it. The temporary stream
  // closes at the end of the statement.
  std::ofstream(dir) << "in the way";
  runEventsFor(800ms);
  const auto failures = captured.warnings.size();
  EXPECT_GE(failures, 4u);
  EXPECT_EQ(engine.state(), CaptureEngine::State::recording);
  // The plain file has to go first, because a folder cannot be renamed onto it.
  fs::remove(dir);
  fs::rename(aside, dir);
  runEventsFor(800ms);
  // Up to two more warnings are accepted for pumps around the moment the folder came back; if
  // writes kept failing, the count would go on climbing.
  EXPECT_LE(captured.warnings.size(), failures + 2) << "writes succeed again";
  const auto recording = stopOnWorker(engine);
  EXPECT_GT(recording.duration, 0.5);
}

}  // namespace
