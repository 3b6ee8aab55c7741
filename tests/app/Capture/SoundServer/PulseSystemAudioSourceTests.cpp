/*
 * Records the monitor of a private sound server's default output and checks the samples, block
 * times and reported source name. The fixture starts the server and writes a tone; a test then
 * starts a source, plays the tone into a sink and waits until a collector has heard it. Blocks
 * arrive through a handler while the test thread waits, so the collector's lock is the meeting
 * point of the two. A collector has to outlive the source that feeds it. The last test runs
 * without the fixture, on a server that has no outputs.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Capture/MonotonicHostClock.h"
#include "LogCapture.h"
#include "Capture/SoundServer/PulseSystemAudioSource.h"
#include "PrivateSoundServer.h"
#include "SampleCollector.h"
#include "ServiceGuard.h"
#include "ToneChecks.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::PrivateSoundServer;
using test::SampleCollector;

using test::endsWithTone;

// The handler holds a reference, so the collector must be declared before the source and is then
// destroyed after it. Only plane 0 is read, which suffices for mono and for interleaved samples.
// The source reports a break and the collector stores its opposite, hence the negation.
SystemAudioSource::Handler collectInto(SampleCollector& collector) {
  return [&collector](std::span<const void* const> planes, std::int64_t frames, const SystemAudioSource::Timing& timing) {
    collector.add(static_cast<const float*>(planes[0]), frames, timing.capturedAt, !timing.discontinuous);
  };
}

class PulseSystemAudioSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    tone1000_ = std::filesystem::path(dir_.path().toStdString()) / "tone1000.wav";
    WELM_REQUIRE_SERVICE(test::writeToneFile(tone1000_, 1000, 0.8, 0.5), "sox cannot write a tone");
  }

  // Dereferences `server_`, so it is usable only once SetUp has found a running server.
  PulseSystemAudioSource::Options options() const {
    PulseSystemAudioSource::Options o;
    o.server = server_->address();
    return o;
  }

  // Sources share ownership of this clock, while collectors take the plain reference below.
  // Members are initialised in declaration order, so the owner has to stay above `clock_`.
  std::shared_ptr<MonotonicHostClock> clockOwner_ = std::make_shared<MonotonicHostClock>();
  const MonotonicHostClock& clock_ = *clockOwner_;
  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  std::filesystem::path tone1000_;
};

TEST_F(PulseSystemAudioSourceTest, RecordsWhatTheDefaultOutputPlaysWithBackToBackBlockTimes) {
  SampleCollector collector(clock_);
  PulseSystemAudioSource source({.mono = true}, clockOwner_, options());
  source.create();
  ASSERT_TRUE(source.streamFormat());
  // The output's own rate: a null sink runs at the server's default (44.1 kHz).
  EXPECT_EQ(*source.streamFormat(), (PcmFormat{44100, 1, AV_SAMPLE_FMT_FLT}));

  source.start(collectInto(collector));
  EXPECT_TRUE(source.isRunning());
  EXPECT_EQ(source.recordedSource(), "spk.monitor");
  // A rewinding sink holds a new stream's first data back for a while; play once it flows.
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return !s.empty(); }, 5s));

  auto player = server_->play("spk", tone1000_);
  ASSERT_TRUE(player);
  // The predicate looks at the end of what has arrived and is tried again as blocks come in, so it
  // can succeed while the 0.8 s tone is still playing. It runs with the collector's mutex held and
  // must not call the collector itself.
  EXPECT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 1000, 44100); }, 3s));
  EXPECT_EQ(player->wait(5s), 0);
  source.destroy();

  // Each block carries an estimated capture time; the first starts the stream and every later
  // one follows it without a frame missing.
  const auto blocks = collector.blocks();
  // Guards the indexing below: `blocks[0]` and the middle block exist, and several followers are
  // checked for continuity.
  ASSERT_GT(blocks.size(), 5u);
  EXPECT_FALSE(blocks[0].continuous);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_TRUE(blocks[i].time > 0);
    if (i > 0) {
      EXPECT_TRUE(blocks[i].continuous) << "block " << i;
    }
  }
  // About 4096 frames per read, not the two seconds libpulse would buffer by default.
  EXPECT_LE(blocks[blocks.size() / 2].frames, 8192);
}

TEST_F(PulseSystemAudioSourceTest, DeliversTheOutputsChannelsWhenNoMixDownIsAsked) {
  // With two channels the collector steps two floats per frame and keeps the first, so the tone
  // check still sees one channel at 44100 Hz.
  SampleCollector collector(clock_, 2);
  PulseSystemAudioSource source({.mono = false}, clockOwner_, options());
  source.create();
  ASSERT_TRUE(source.streamFormat());
  EXPECT_EQ(source.streamFormat()->channelCount, 2);
  source.start(collectInto(collector));
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return !s.empty(); }, 5s));
  auto player = server_->play("spk", tone1000_);
  EXPECT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 1000, 44100); }, 3s));
}

TEST_F(PulseSystemAudioSourceTest, FollowsTheDefaultOutputWithinASecond) {
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000"}));
  test::LogCapture logs;  // outlives the source, whose threads log
  SampleCollector collector(clock_);
  PulseSystemAudioSource source({.mono = true}, clockOwner_, options());
  source.start(collectInto(collector));
  ASSERT_EQ(source.recordedSource(), "spk.monitor");

  // An idle null sink renders up to two seconds ahead; a low-latency stream playing silence
  // into it for a while brings that down to what a real output would have.
  const auto silence = std::filesystem::path(dir_.path().toStdString()) / "silence.wav";
  // Amplitude 0 makes the file silent. It lasts 4 s and the sleep below takes 2.5 s, so the stream
  // is still holding the sink's latency down at the switch.
  ASSERT_TRUE(test::writeToneFile(silence, 1000, 4, 0));
  auto warmUp = server_->play("headset", silence);
  std::this_thread::sleep_for(2500ms);

  // Taken before the command, so the one-second limit also covers running pactl, starting the
  // player and recognising the tone.
  const auto switched = std::chrono::steady_clock::now();
  ASSERT_TRUE(server_->pactl({"set-default-sink", "headset"}));
  auto player = server_->play("headset", tone1000_);
  ASSERT_TRUE(player);
  // The stream keeps the format it started with: the first output's rate.
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 1000, 44100); }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - switched, 1s);
  EXPECT_EQ(source.recordedSource(), "headset.monitor");
  EXPECT_TRUE(logs.contains("default output is now headset")) << logs.lines().join("\n").toStdString();
}

TEST_F(PulseSystemAudioSourceTest, KeepsDeliveringWhenTheRecordedOutputIsRemoved) {
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000"}));
  const auto module = server_->pactl({"load-module", "module-null-sink", "sink_name=dock", "rate=48000"});
  ASSERT_TRUE(module);
  ASSERT_TRUE(server_->pactl({"set-default-sink", "dock"}));
  SampleCollector collector(clock_);
  PulseSystemAudioSource source({.mono = true}, clockOwner_, options());
  source.start(collectInto(collector));
  ASSERT_EQ(source.recordedSource(), "dock.monitor");

  // pactl prints the new module's index and a newline; "17\n" becomes "17", which unload-module
  // accepts.
  ASSERT_TRUE(server_->pactl({"unload-module", module->substr(0, module->find('\n'))}));
  // Other sinks remain after dock goes, so the default is named explicitly to make the expected
  // monitor certain.
  ASSERT_TRUE(server_->pactl({"set-default-sink", "headset"}));
  auto player = server_->play("headset", tone1000_);
  EXPECT_TRUE(collector.waitUntil([](const auto& s) { return endsWithTone(s, 1000); }, 3s));
  EXPECT_EQ(source.recordedSource(), "headset.monitor");
}

TEST_F(PulseSystemAudioSourceTest, PauseStopsDeliveryAndStartResumesIt) {
  SampleCollector collector(clock_);
  PulseSystemAudioSource source({.mono = true}, clockOwner_, options());
  source.start(collectInto(collector));
  // 9600 samples are about 0.22 s at 44100 Hz, enough to show a steady flow before the pause.
  ASSERT_TRUE(collector.waitUntil([](const auto& s) { return s.size() > 9600; }, 3s));
  source.pause();
  EXPECT_FALSE(source.isRunning());
  EXPECT_EQ(source.recordedSource(), "");
  // Read after `pause()` returns, so even one block delivered late would change the count and fail
  // the test.
  const auto paused = collector.count();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector.count(), paused);

  source.start(collectInto(collector));
  EXPECT_TRUE(source.isRunning());
  // The collector still holds the samples from before the pause, so the target is counted from
  // there.
  EXPECT_TRUE(collector.waitUntil([paused](const auto& s) { return s.size() > paused + 9600; }, 3s));
  source.destroy();
  const auto destroyed = collector.count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(collector.count(), destroyed);
  EXPECT_FALSE(source.isRunning());
}

TEST(PulseSystemAudioSourceFailure, NoServerOrNoDefaultOutputIsNoOutputDevice) {
  auto bare = PrivateSoundServer::start({});  // no sinks at all
  WELM_REQUIRE_SERVICE(bare != nullptr, "pulseaudio could not start a private server");
  struct Case {
    const char* name;
    std::string server;
  };
  // The first address names a socket path in the server's folder where nothing listens, so
  // connecting fails; the second connects but finds no output. Both must end in the same error.
  const Case cases[] = {
      {"no sound server", "unix:" + (bare->folder() / "nobody-listens").string()},
      {"a server without any output", bare->address()},
  };
  auto clockOwner = std::make_shared<MonotonicHostClock>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PulseSystemAudioSource::Options options;
    options.server = c.server;
    // Built inside the loop, so each source is gone before the client list is read below.
    PulseSystemAudioSource source({.mono = true}, clockOwner, options);
    try {
      source.start([](std::span<const void* const>, std::int64_t, const SystemAudioSource::Timing&) {});
      ADD_FAILURE() << "started without an output";
    } catch (const kvz::CaptureError& e) {
      EXPECT_EQ(e.kind(), kvz::CaptureError::Kind::noOutputDevice);
      EXPECT_EQ(e.errorDescription(), "기본 출력 장치를 찾을 수 없습니다.");
    }
    EXPECT_FALSE(source.isRunning());
    EXPECT_FALSE(source.streamFormat());
  }
  // Nothing is left connected to the server.
  const auto clients = bare->pactl({"list", "clients"});
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->find("Welm"), std::string::npos) << *clients;
}

}  // namespace
}  // namespace welm
