// The output's monitor is read by one record stream, whichever of the far side and the echo
// reference are on, on the test's own private servers (PulseAudio and PipeWire). A second stream on a monitor is what made PulseAudio switch an
// idle output's rate and stall every stream on it.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "../Engine/CaptureEngineTestSupport.h"
#include "AudioSignals.h"
#include "Capture/MonotonicHostClock.h"
#include "Capture/SoundServer/SharedOutputMonitor.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "PrivateSoundServer.h"
#include "SampleCollector.h"
#include "ServiceGuard.h"
#include "TemporaryDataHome.h"
#include "ToneChecks.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using namespace welm::test;

std::vector<std::vector<std::string>> shortList(const std::optional<std::string>& text) {
  std::vector<std::vector<std::string>> rows;
  if (!text) return rows;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
    if (!fields.empty()) rows.push_back(fields);
  }
  return rows;
}

// Record streams the server has on `source`, from its source and source-output lists.
int recordStreamsOn(const PrivateSoundServer& server, const std::string& source) {
  std::string index;
  for (const auto& row : shortList(server.pactl({"list", "short", "sources"})))
    if (row.size() > 1 && row[1] == source) index = row[0];
  if (index.empty()) return -1;
  const auto outputs = shortList(server.pactl({"list", "short", "source-outputs"}));
  return static_cast<int>(std::count_if(outputs.begin(), outputs.end(),
                                        [&](const auto& row) { return row.size() > 1 && row[1] == index; }));
}

SystemAudioSource::Handler collectInto(SampleCollector& collector) {
  return [&collector](std::span<const void* const> planes, std::int64_t frames, const SystemAudioSource::Timing& timing) {
    collector.add(static_cast<const float*>(planes[0]), frames, timing.capturedAt, !timing.discontinuous);
  };
}

MicrophoneSource::Handler discard() {
  return [](const float*, std::int64_t, kvz::BlockTime) {};
}

class SharedOutputMonitorTest : public ::testing::TestWithParam<PrivateSoundServer::Kind> {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start(PrivateSoundServer::standardScript(), GetParam());
    WELM_REQUIRE_SERVICE(server_ != nullptr,
                         std::string(PrivateSoundServer::name(GetParam())) + " could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    tone_ = std::filesystem::path(dir_.path().toStdString()) / "tone1000.wav";
    WELM_REQUIRE_SERVICE(test::writeToneFile(tone_, 1000, 1.5, 0.5), "sox cannot write a tone");
    sources_ = soundServerSources({}, server_->address());
  }

  // The lists follow a stream's start and end a little later: waits until `monitor` has
  // `expected` record streams and keeps them for a moment.
  bool settlesAt(int expected, const std::string& monitor = "spk.monitor") const {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (recordStreamsOn(*server_, monitor) == expected) {
        std::this_thread::sleep_for(300ms);
        if (recordStreamsOn(*server_, monitor) == expected) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << monitor << " has " << recordStreamsOn(*server_, monitor) << " record streams, not " << expected;
    return false;
  }

  std::unique_ptr<MicrophoneSource> microphone(bool voiceProcessing) const {
    return sources_.makeMicrophone({.voiceProcessing = voiceProcessing, .sampleRate = 48000});
  }
  std::unique_ptr<SystemAudioSource> systemAudio() const { return sources_.makeSystemAudio({.mono = true}); }
  // A voice-processing microphone and the far side into `far`, as a recording runs them.
  std::pair<std::unique_ptr<MicrophoneSource>, std::unique_ptr<SystemAudioSource>> startBoth(SampleCollector& far) const {
    auto mic = microphone(true);
    auto tap = systemAudio();
    mic->start(discard());
    tap->start(collectInto(far));
    return {std::move(mic), std::move(tap)};
  }
  const HostClock& clock() const { return *sources_.clock; }

  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  std::filesystem::path tone_;
  CaptureEngine::Dependencies sources_;
};

TEST_P(SharedOutputMonitorTest, OneRecordStreamWhicheverConsumersAreOn) {
  struct Case {
    const char* name;
    bool microphone;
    bool voiceProcessing;
    bool systemAudio;
    int streams;
  };
  const Case cases[] = {
      {"voice processing and system audio", true, true, true, 1},
      {"voice processing, system audio off", true, true, false, 1},
      {"system audio, no voice processing", true, false, true, 1},
      {"system audio, no microphone", false, false, true, 1},
      {"no voice processing, system audio off", true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCollector far(clock());
    std::unique_ptr<MicrophoneSource> mic;
    std::unique_ptr<SystemAudioSource> tap;
    if (c.microphone) {
      mic = microphone(c.voiceProcessing);
      mic->start(discard());
      EXPECT_EQ(mic->routingState().activeVoiceProcessing, c.voiceProcessing);
    }
    if (c.systemAudio) {
      tap = systemAudio();
      tap->start(collectInto(far));
    }
    EXPECT_TRUE(settlesAt(c.streams));
    if (tap) {
      const double rate = tap->streamFormat()->sampleRate;
      auto player = server_->play("spk", tone_);
      EXPECT_TRUE(far.waitUntil([rate](const auto& s) { return test::endsWithTone(s, 1000, rate); }, 5s));
      tap->destroy();
    }
    if (mic) mic->stop();
    EXPECT_TRUE(settlesAt(0));
  }
}

TEST_P(SharedOutputMonitorTest, EachConsumerKeepsTheStreamWhenTheOtherLeaves) {
  SampleCollector far(clock());
  auto [mic, tap] = startBoth(far);
  ASSERT_TRUE(settlesAt(1));

  // System audio off (or asleep): the echo reference still reads the monitor.
  tap->pause();
  EXPECT_TRUE(settlesAt(1));
  EXPECT_TRUE(mic->routingState().activeVoiceProcessing);

  // Back on, then the microphone goes: the far side keeps coming through the same stream.
  tap->start(collectInto(far));
  EXPECT_TRUE(settlesAt(1));
  mic->stop();
  EXPECT_TRUE(settlesAt(1));
  const auto before = far.count();
  const double rate = tap->streamFormat()->sampleRate;
  auto player = server_->play("spk", tone_);
  EXPECT_TRUE(far.waitUntil(
      [before, rate](const auto& s) { return s.size() > before && test::endsWithTone(s, 1000, rate); }, 5s));
  tap->destroy();
  EXPECT_TRUE(settlesAt(0));
}

TEST_P(SharedOutputMonitorTest, AfterTheServerRestartsBothConsumersShareOneStreamAgain) {
  SampleCollector far(clock());
  auto [mic, tap] = startBoth(far);
  ASSERT_TRUE(settlesAt(1));
  ASSERT_TRUE(far.waitUntil([](const auto& s) { return s.size() > 4800; }, 4s));

  // The microphone and the monitor reconnect on their own; the reference rejoins the monitor.
  ASSERT_TRUE(server_->restart());
  const auto before = far.count();
  EXPECT_TRUE(far.waitUntil([before](const auto& s) { return s.size() > before + 9600; }, 8s));
  EXPECT_TRUE(settlesAt(1));
  EXPECT_TRUE(mic->routingState().activeVoiceProcessing);
  mic->stop();
  tap->destroy();
  EXPECT_TRUE(settlesAt(0));
}

TEST_P(SharedOutputMonitorTest, AConsumerThatFailsDoesNotStopTheOther) {
  SharedOutputMonitor::Options options;
  options.server = server_->address();
  auto clockOwner = std::make_shared<MonotonicHostClock>();
  SharedOutputMonitor monitor(clockOwner, options);
  SampleCollector collector(*clockOwner);
  const double rate = monitor.outputFormat().sampleRate;
  std::atomic<int> failures{0};
  const auto failing = monitor.subscribe([&](const PulseRecordStream::Block&, const PcmFormat&) {
    ++failures;
    throw std::runtime_error("a consumer's fault");
  });
  const auto working = monitor.subscribe([&](const PulseRecordStream::Block& block, const PcmFormat& format) {
    EXPECT_EQ(format.channelCount, 1);
    collector.add(block.interleaved, block.frames, block.estimatedStart, !block.dataLostBefore);
  });
  auto player = server_->play("spk", tone_);
  EXPECT_TRUE(collector.waitUntil([rate](const auto& s) { return test::endsWithTone(s, 1000, rate); }, 5s));
  EXPECT_GT(failures.load(), 0);
  monitor.unsubscribe(failing);
  monitor.unsubscribe(working);
  EXPECT_TRUE(settlesAt(0));
}

TEST_P(SharedOutputMonitorTest, ARecordingWithVoiceProcessingReadsTheMonitorOnceAndFollowsTheOutput) {
  // The headset runs at another rate than the speakers' (PulseAudio's null sinks run at 44.1 kHz):
  // the far side keeps its format and converts the new output's rate itself.
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000"}));
  const auto longTone = std::filesystem::path(dir_.path().toStdString()) / "long.wav";
  ASSERT_TRUE(writeToneFile(longTone, 1000, 8, 0.5));
  TemporaryDataHome home;
  CaptureEngine engine(engineOptions(false), std::move(sources_));
  engine.start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  const auto routing = engine.microphoneRouting();
  ASSERT_TRUE(routing);
  EXPECT_TRUE(routing->activeVoiceProcessing);
  EXPECT_TRUE(settlesAt(1));

  auto tone = server_->play("headset", longTone);
  ASSERT_TRUE(tone);
  runEventsFor(1000ms);
  const double switchedAt = engine.elapsedSeconds();
  ASSERT_TRUE(server_->pactl({"set-default-sink", "headset"}));
  EXPECT_TRUE(settlesAt(1, "headset.monitor"));
  EXPECT_TRUE(settlesAt(0, "spk.monitor"));
  runEventsFor(1500ms);
  const auto recording = stopOnWorker(engine);
  EXPECT_TRUE(settlesAt(0, "headset.monitor"));

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  const double end = static_cast<double>(channels[1].size()) / 48000;
  ASSERT_GT(end, switchedAt + 2);
  // At its own pitch: a block left at the headset's rate would put the tone at 1088 or 919 Hz.
  const auto after = window(channels[1], end - 1.2, end - 0.2);
  EXPECT_GT(windowedTonePower(after, 1000), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedOutputMonitorTest,
                         ::testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const auto& server) { return std::string(PrivateSoundServer::name(server.param)); });

}  // namespace
}  // namespace welm
