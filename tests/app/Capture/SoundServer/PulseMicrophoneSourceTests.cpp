/*
 * Runs PulseMicrophoneSource against private PulseAudio servers and checks the samples, routing,
 * log lines and errors that come out. A test picks or loads devices with pactl, starts the source,
 * and plays a generated sound into the sink that feeds the microphone. The source hands blocks to
 * a handler, which appends them to a SampleCollector; the test thread waits on that collector and
 * compares counts, tones or energy. Collectors and log captures are declared ahead of the source
 * that uses them, so that on scope exit, even after a failed assertion, the source is destroyed
 * first.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

#include "AudioSignals.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Capture/MonotonicHostClock.h"
#include "LogCapture.h"
#include "Capture/SoundServer/PulseMicrophoneSource.h"
#include "PrivateSoundServer.h"
#include "SampleCollector.h"
#include "ServiceGuard.h"
#include "ToneChecks.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::endsWithTone;
using test::PrivateSoundServer;
using test::SampleCollector;
using Routing = MicrophoneSource::Routing;

// Gives a test its own server, clock and tone file, so that module loads, default-device changes
// and restarts in one test cannot reach another.
class PulseMicrophoneSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    tone440_ = file("tone440.wav");
    WELM_REQUIRE_SERVICE(test::writeToneFile(tone440_, 440, 0.8, 0.5), "sox cannot write a tone");
  }

  std::filesystem::path file(const char* name) const {
    return std::filesystem::path(dir_.path().toStdString()) / name;
  }

  PulseMicrophoneSource::Options options() const {
    PulseMicrophoneSource::Options o;
    o.server = server_->address();
    // The delays add up to 1.5 s, well inside the 6 s that the restart test allows for new audio.
    o.reconnectDelays = {100ms, 200ms, 400ms, 800ms};
    return o;
  }

  MicrophoneSource::Handler collectInto(SampleCollector& collector) {
    // The collector is captured by reference, so it must live until the source has stopped calling
    // the handler.
    return [&collector](const float* s, std::int64_t n, kvz::BlockTime t) { collector.add(s, n, t.hostTime, t.continuous); };
  }

  std::shared_ptr<MonotonicHostClock> clockOwner_ = std::make_shared<MonotonicHostClock>();
  // Refers into the object held by clockOwner_, so it has to stay declared after it: members are
  // initialised in declaration order. Collectors take this reference while sources share
  // ownership, which puts both on the same time base.
  const MonotonicHostClock& clock_ = *clockOwner_;
  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  std::filesystem::path tone440_;
};

TEST_F(PulseMicrophoneSourceTest, DeliversTheDefaultInputAsMonoAtTheSessionRate) {
  // The test services' remapped 48 kHz input, and a 44.1 kHz stereo device the source resamples.
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=usb", "rate=44100", "channels=2"}));
  struct Case {
    const char* name;
    const char* input;
    const char* feed;
  };
  // The input is what gets recorded and the feed is the sink to play into so that the input hears
  // it. For a null sink, PulseAudio offers what is played as the sink's ".monitor" source.
  const Case cases[] = {{"48 kHz mono", "mic", "micsink"}, {"44.1 kHz stereo", "usb.monitor", "usb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the source is built, because no device is named in the options and start() is
    // expected to pick up the current default.
    ASSERT_TRUE(server_->pactl({"set-default-source", c.input}));
    SampleCollector collector(clock_);
    PulseMicrophoneSource source({.voiceProcessing = false, .sampleRate = 48000}, clockOwner_, options());
    source.start(collectInto(collector));
    EXPECT_EQ(source.recordedSource(), c.input);
    // A player that cannot run dry: a hole in the tone would skew the measured frequency.
    auto player = server_->play(c.feed, tone440_, 200ms);
    // Twice the measured stretch: the resampler's filter rings faintly ahead of the tone's onset,
    // which must stay out of the measurement.
    ASSERT_TRUE(collector.waitUntil([](const auto& s) { return test::endsWithSteadyTone(s, 440, 19200); }, 4s));
    const auto samples = collector.samples();
    // The last 9600 samples are 0.2 s at 48 kHz. The wait above has already seen 19200 samples of
    // steady tone, so going back 9600 from the end stays inside the collected data.
    const std::vector<float> tail(samples.end() - 9600, samples.end());
    // Samples taken at 44100 Hz and merely labelled 48000 Hz would measure as 440 * 48000 / 44100,
    // about 479 Hz, far outside the tolerance of 2 Hz.
    EXPECT_NEAR(test::measuredFrequency(tail), 440, 2);  // resampled to 48 kHz, not just relabelled
    const auto routing = source.routingState();
    EXPECT_EQ(routing.activeRouting, Routing::inputOnly);
    EXPECT_FALSE(routing.activeVoiceProcessing);
    EXPECT_FALSE(routing.fallbackReason);
    source.stop();
  }
}

TEST_F(PulseMicrophoneSourceTest, VoiceProcessingRunsWithTheOutputAsReference) {
  SampleCollector collector(clock_);
  PulseMicrophoneSource source({.voiceProcessing = true, .sampleRate = 48000}, clockOwner_, options());
  source.start(collectInto(collector));
  const auto routing = source.routingState();
  EXPECT_EQ(routing.activeRouting, Routing::vpMonoDuplex);
  EXPECT_TRUE(routing.activeVoiceProcessing);
  EXPECT_FALSE(routing.fallbackReason);
  auto player = server_->play("micsink", tone440_);
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 440); }, 4s));
  // Stopped before the blocks are read, so the sequence checked below is complete.
  source.stop();

  // Processed blocks come out in whole 10 ms chunks, back to back on the clock, each following
  // the one before.
  const auto blocks = collector.blocks();
  // Guards the access to blocks[0] and keeps the loop from passing with next to nothing to
  // compare.
  ASSERT_GT(blocks.size(), 5u);
  // Nothing precedes the first block, so it cannot be marked as a continuation.
  EXPECT_FALSE(blocks[0].continuous);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << i);
    EXPECT_EQ(blocks[i].frames % 480, 0);
    EXPECT_TRUE(blocks[i].continuous);
    // A block should start where the previous one ended, in nanoseconds: 480 frames / 48000 * 1e9
    // puts it 10,000,000 ns later. The tolerance of 1000 ns is about a twentieth of one sample
    // period, so even a single lost or repeated frame fails.
    const double expected = static_cast<double>(blocks[i - 1].time) + static_cast<double>(blocks[i - 1].frames) / 48000 * 1e9;
    EXPECT_NEAR(static_cast<double>(blocks[i].time), expected, 1000);
  }
}

// Covers two reasons for the canceller not starting: the server has no output, or the session rate
// is unsupported. In both, start() must succeed on the plain input route, report the reason in the
// routing state and the log, and still deliver audio.
TEST(PulseMicrophoneSourceFallback, RecordsWithoutVoiceProcessingWhenItCannotStart) {
  // A server with an input but no output: nothing to take the echo reference from.
  auto inputOnly = PrivateSoundServer::start({"load-module module-null-source source_name=mic", "set-default-source mic"});
  WELM_REQUIRE_SERVICE(inputOnly != nullptr, "pulseaudio could not start a private server");
  auto standard = PrivateSoundServer::start();
  ASSERT_TRUE(standard);
  struct Case {
    const char* name;
    PrivateSoundServer* server;
    double rate;
    const char* reason;
  };
  const Case cases[] = {
      {"no output for the reference", inputOnly.get(), 48000,
       "voice processing (AEC) unavailable on this input device: there is no output to take the echo reference from"},
      {"a session rate the canceller cannot run at", standard.get(), 44100,
       "voice processing (AEC) unavailable on this input device: WebRTC audio processing does not run at 44100 Hz"},
  };
  auto clockOwner = std::make_shared<MonotonicHostClock>();
  const MonotonicHostClock& clock = *clockOwner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PulseMicrophoneSource::Options options;
    options.server = c.server->address();
    // Created before the source starts, since the reason is expected to be logged by the time
    // start() returns.
    test::LogCapture logs;
    SampleCollector collector(clock);
    PulseMicrophoneSource source({.voiceProcessing = true, .sampleRate = c.rate}, clockOwner, options);
    source.start([&](const float* s, std::int64_t n, kvz::BlockTime t) { collector.add(s, n, t.hostTime, t.continuous); });
    const auto routing = source.routingState();
    EXPECT_EQ(routing.activeRouting, Routing::inputOnly);
    EXPECT_FALSE(routing.activeVoiceProcessing);
    // A missing reason becomes an empty string, so it shows up as a failed comparison instead of
    // an exception.
    EXPECT_EQ(routing.fallbackReason.value_or(""), c.reason);
    EXPECT_TRUE(logs.contains(QString::fromStdString(c.reason)));
    // 4800 samples are about 0.1 s at either rate, enough to show that recording really goes on
    // without the canceller.
    EXPECT_TRUE(collector.waitUntil([](const auto& s) { return s.size() > 4800; }, 4s));
    source.stop();
  }
}

// Voice processing is requested, yet a missing input must not end in the fallback route: start()
// has to throw, leave the source not running, and leave no client behind on the server.
TEST(PulseMicrophoneSourceFailure, NoServerOrNoInputFailsWithTheFormatError) {
  auto empty = PrivateSoundServer::start({});
  WELM_REQUIRE_SERVICE(empty != nullptr, "pulseaudio could not start a private server");
  struct Case {
    const char* name;
    std::string server;
    const char* detailStart;
  };
  const Case cases[] = {
      {"no sound server", "unix:" + (empty->folder() / "nobody-listens").string(), "input node reports no sound server"},
      {"a server without any input", empty->address(), "input node reports no input device"},
  };
  auto clockOwner = std::make_shared<MonotonicHostClock>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PulseMicrophoneSource::Options options;
    options.server = c.server;
    PulseMicrophoneSource source({.voiceProcessing = true, .sampleRate = 48000}, clockOwner, options);
    try {
      source.start([](const float*, std::int64_t, kvz::BlockTime) {});
      // Reached only if start() returns normally. The failure is not fatal, so the remaining
      // checks and the other case still run.
      ADD_FAILURE() << "started without an input";
    } catch (const kvz::CaptureError& e) {
      EXPECT_EQ(e.kind(), kvz::CaptureError::Kind::formatUnavailable);
      // rfind with position 0 can match only at the very start, so a result of 0 means "begins
      // with".
      EXPECT_EQ(e.detail().rfind(c.detailStart, 0), 0u) << e.detail();
      // The Korean opening tells the user that the audio format could not be created; the
      // technical detail is checked separately.
      EXPECT_EQ(e.errorDescription().rfind("오디오 포맷을 만들 수 없습니다. ", 0), 0u) << e.errorDescription();
      EXPECT_EQ(e.errorDescription().find(e.detail()), std::string::npos) << "the detail goes to the log only";
    }
    EXPECT_FALSE(source.isRunning());
  }
  // Asked after the loop, when the sources are already destroyed, so a client listed under this
  // name would be a leaked connection.
  const auto clients = empty->pactl({"list", "clients"});
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->find("Welm"), std::string::npos) << *clients;
}

TEST_F(PulseMicrophoneSourceTest, FollowsTheDefaultInputAndRebuildsWhenItsDeviceGoesAway) {
  // The 16 kHz rate differs from the session's 48 kHz, so following the default input here also
  // means changing the conversion. The output of pactl is kept because it holds the module index
  // needed to unload the device later.
  const auto headset = server_->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=16000"});
  ASSERT_TRUE(headset);
  test::LogCapture logs;
  SampleCollector collector(clock_);
  PulseMicrophoneSource source({.voiceProcessing = true, .sampleRate = 48000}, clockOwner_, options());
  source.start(collectInto(collector));
  ASSERT_EQ(source.recordedSource(), "mic");

  ASSERT_TRUE(server_->pactl({"set-default-source", "headset.monitor"}));
  auto player = server_->play("headset", tone440_);
  // The tone is played only into the headset sink, so hearing it shows that the audio itself moved
  // to the new device, not just the reported name.
  EXPECT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 440); }, 4s));
  EXPECT_EQ(source.recordedSource(), "headset.monitor");
  EXPECT_TRUE(logs.contains("rebuilding the mic graph on the new device"));

  // The device goes away: the server kills our stream and picks another default.
  ASSERT_TRUE(server_->pactl({"unload-module", headset->substr(0, headset->find('\n'))}));
  // Polls for at most 100 * 20 ms = 2 s, as the change happens in the background. Which device
  // comes next is the server's choice, so only the departure from the old one is checked.
  for (int i = 0; i < 100 && source.recordedSource() == "headset.monitor"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(source.recordedSource(), "headset.monitor");
  const auto before = collector.count();
  // Another 9600 samples, 0.2 s, must arrive on top of the count taken after the switch, so audio
  // from the removed device cannot satisfy this.
  EXPECT_TRUE(collector.waitUntil([before](const auto& s) { return s.size() > before + 9600; }, 4s));
  const auto stopStarted = std::chrono::steady_clock::now();
  source.stop();
  // Bounds the time stop() may take after two device changes, so a stop that waits on a dead
  // stream would show up here.
  EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, 1s);
  EXPECT_FALSE(source.isRunning());
}

TEST_F(PulseMicrophoneSourceTest, UnloadingTheMicrophonesSinkLogsTheRebuildAndStopsCleanly) {
  const auto micsinkModule = server_->moduleIndexOf("sink_name=micsink");
  ASSERT_TRUE(micsinkModule);
  test::LogCapture logs;
  SampleCollector collector(clock_);
  PulseMicrophoneSource source({.voiceProcessing = true, .sampleRate = 48000}, clockOwner_, options());
  source.start(collectInto(collector));
  ASSERT_TRUE(server_->pactl({"unload-module", *micsinkModule}));
  // Waits up to 2 s for the rebuild to be logged before stopping, so that stop() is exercised
  // after the device loss has been noticed.
  for (int i = 0; i < 100 && !logs.contains("rebuilding the mic graph"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(logs.contains("rebuilding the mic graph on the new device")) << logs.lines().join("\n").toStdString();
  source.stop();
  EXPECT_FALSE(source.isRunning());
  // Counted once stop() has returned: a block delivered during the stop is allowed, but none may
  // follow. A source still running would add roughly 9600 samples in the 200 ms.
  const auto after = collector.count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(collector.count(), after);
}

// Checks that pausing silences the handler, that resuming continues with the handler given to
// start(), and that calls made in the wrong state change nothing.
TEST_F(PulseMicrophoneSourceTest, PauseAndResumeAroundSleep) {
  SampleCollector collector(clock_);
  PulseMicrophoneSource source({.voiceProcessing = false, .sampleRate = 48000}, clockOwner_, options());
  source.resume();  // never started: nothing
  EXPECT_FALSE(source.isRunning());
  source.start(collectInto(collector));
  source.start(collectInto(collector));  // running: nothing
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return s.size() > 4800; }, 4s));
  source.pause();
  EXPECT_FALSE(source.isRunning());
  const auto paused = collector.count();
  std::this_thread::sleep_for(300ms);
  // Had the source kept recording, the 300 ms would have added about 14400 samples.
  EXPECT_EQ(collector.count(), paused);
  source.resume();
  EXPECT_TRUE(source.isRunning());
  EXPECT_TRUE(collector.waitUntil([paused](const auto& s) { return s.size() > paused + 4800; }, 4s));
  source.stop();
  source.stop();  // stopped: nothing
}

TEST_F(PulseMicrophoneSourceTest, ReconnectsWhenTheServerRestarts) {
  test::LogCapture logs;
  SampleCollector collector(clock_);
  PulseMicrophoneSource source({.voiceProcessing = false, .sampleRate = 48000}, clockOwner_, options());
  source.start(collectInto(collector));
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return s.size() > 4800; }, 4s));
  ASSERT_TRUE(server_->restart());
  // Taken after the restart has returned. The test calls neither start() nor resume() again, so
  // the 9600 further samples must come from the source reconnecting by itself.
  const auto before = collector.count();
  EXPECT_TRUE(collector.waitUntil([before](const auto& s) { return s.size() > before + 9600; }, 6s));
  EXPECT_TRUE(logs.contains("reconnected to the sound server"));
  EXPECT_TRUE(source.isRunning());
}

}  // namespace
}  // namespace welm

namespace welm {
namespace {

using namespace std::chrono_literals;

// Records the same microphone twice at once, with and without voice processing, so the plain
// recording serves as the yardstick. Noise from the output must come out much weaker in the
// processed recording, while a tone fed only to the microphone must keep its level.
TEST(PulseMicrophoneEchoCancellation, RemovesTheFarSideHeardByTheMicrophoneAndKeepsTheNearSide) {
  // The output is looped into the microphone's feed, as speakers heard by a microphone would be.
  auto server = test::PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "pulseaudio could not start a private server");
  // The two dont_move flags pin the loopback to these devices, so the server cannot reroute the
  // echo path during the test.
  ASSERT_TRUE(server->pactl({"load-module", "module-loopback", "source=spk.monitor", "sink=micsink", "latency_msec=40",
                             "source_dont_move=true", "sink_dont_move=true"}));
  QTemporaryDir dir;
  const std::filesystem::path far = std::filesystem::path(dir.path().toStdString()) / "far.wav";
  const std::filesystem::path near = std::filesystem::path(dir.path().toStdString()) / "near.wav";
  WELM_REQUIRE_SERVICE(test::runAndRead({"sox", "-n", "-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point",
                                         far.string(), "synth", "6", "pinknoise", "vol", "0.3"}),
                       "sox cannot write noise");
  ASSERT_TRUE(test::writeToneFile(near, 440, 2, 0.3));

  auto clockOwner = std::make_shared<MonotonicHostClock>();
  const MonotonicHostClock& clock = *clockOwner;
  PulseMicrophoneSource::Options options;
  options.server = server->address();
  test::SampleCollector plainSamples(clock), processedSamples(clock);  // outlive the sources
  PulseMicrophoneSource plain({.voiceProcessing = false, .sampleRate = 48000}, clockOwner, options);
  PulseMicrophoneSource processed({.voiceProcessing = true, .sampleRate = 48000}, clockOwner, options);
  plain.start([&](const float* s, std::int64_t n, kvz::BlockTime t) { plainSamples.add(s, n, t.hostTime); });
  processed.start([&](const float* s, std::int64_t n, kvz::BlockTime t) { processedSamples.add(s, n, t.hostTime); });
  ASSERT_EQ(processed.routingState().activeRouting, MicrophoneSource::Routing::vpMonoDuplex);
  std::this_thread::sleep_for(2500ms);  // the null sinks settle to short blocks

  // Far side only: compare the energy once the canceller has adapted (the last 2.5 s).
  auto playFar = [&] {
    // The two sources have delivered different numbers of samples by now, so each needs its own
    // starting index for the same moment of playback.
    const auto start = std::make_pair(plainSamples.count(), processedSamples.count());
    auto player = server->play("spk", far);
    EXPECT_TRUE(player && player->wait(20s) == 0);
    // Lets the delayed end of the noise pass through the loopback and both recordings before the
    // next measurement begins.
    std::this_thread::sleep_for(300ms);
    return start;
  };
  const auto [plainFarStart, processedFarStart] = playFar();
  // Covers 3 s to 5.5 s after the start, samples 144000 to 264000, which lies within the 6 s of
  // noise. Multiplying by 11 before dividing by 2 keeps the half second in integer arithmetic.
  const auto window = [](std::size_t start) { return std::make_pair(start + 48000 * 3, start + 48000 * 11 / 2); };
  const auto [pf, pt] = window(plainFarStart);
  const auto [qf, qt] = window(processedFarStart);
  const double plainFar = test::meanSquare(plainSamples.samples(), pf, pt);
  const double processedFar = test::meanSquare(processedSamples.samples(), qf, qt);
  ASSERT_GT(plainFar, 1e-4) << "the loopback carried no far side";
  // The floor of 1e-12 avoids dividing by zero if the canceller outputs pure silence. On a power
  // ratio 10 dB is a factor of ten, so a plain level of 0.001 allows at most 0.0001 after
  // processing.
  EXPECT_GE(test::decibels(plainFar / std::max(processedFar, 1e-12)), 10.0)
      << "plain " << plainFar << " processed " << processedFar;

  // Near side only: the user's voice keeps its level.
  const auto plainNearStart = plainSamples.count(), processedNearStart = processedSamples.count();
  auto player = server->play("micsink", near);
  ASSERT_TRUE(player && player->wait(20s) == 0);
  std::this_thread::sleep_for(300ms);
  // Measures the second from 0.5 s to 1.5 s after playback was launched, which leaves out the
  // player's start-up and the tone's onset.
  const double plainNear = test::meanSquare(plainSamples.samples(), plainNearStart + 24000, plainNearStart + 72000);
  const double processedNear =
      test::meanSquare(processedSamples.samples(), processedNearStart + 24000, processedNearStart + 72000);
  // Makes sure that the tone reached the microphone, and keeps the divisor below away from zero.
  ASSERT_GT(plainNear, 1e-3);
  // Within 3 dB either way means that the processed power stays between about half and twice the
  // plain power.
  EXPECT_NEAR(test::decibels(processedNear / plainNear), 0.0, 3.0);
}

}  // namespace
}  // namespace welm
