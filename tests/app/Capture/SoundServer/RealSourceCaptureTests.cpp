// The capture engine on the sound server's sources: the test's own private server, tones played
// into the output and the microphone feed, sleep and wake from a fake login manager.
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "../Engine/CaptureEngineTestSupport.h"
#include "AudioSignals.h"
#include "Capture/RecordingStore.h"
#include "ChildMode.h"
#include "FakeLoginManager.h"
#include "LogCapture.h"
#include "Capture/LoginManagerSleepWatcher.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "PrivateSoundServer.h"
#include "SideBySideEngines.h"
#include "ServiceGuard.h"
#include "TemporaryDataHome.h"
#include "ToneChecks.h"

WELM_CHILD_MODE(fake_login_manager) { return welm::test::fakeLoginManagerMain(args); }

namespace welm {
namespace {

using namespace std::chrono_literals;
using namespace welm::test;
namespace fs = std::filesystem;

// The first sample whose magnitude passes `threshold`, in seconds; -1 when none does.
double onsetSeconds(const std::vector<float>& channel, float threshold = 0.1f) {
  for (std::size_t i = 0; i < channel.size(); ++i)
    if (std::fabs(channel[i]) > threshold) return static_cast<double>(i) / 48000;
  return -1;
}

// 32-bit float little-endian mono samples of a sine, as raw bytes for pacat.
std::string rawTone(double frequency, double seconds, double amplitude) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 48000));
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

// Plays each (sink, raw samples) pair at the same moment: every player is connected and waiting
// before the first sample goes out, so process start-up does not skew the onsets. Two separate
// paplay runs start tens of milliseconds apart on a busy machine. Each player keeps 200 ms queued:
// one that runs dry leaves holes in its tone.
bool playTogether(const PrivateSoundServer& server, const std::vector<std::pair<std::string, std::string>>& sounds) {
  // Players already running (the test's silent ones) are not ours to wait for.
  const auto sinkInputs = [&] {
    const auto inputs = server.pactl({"list", "short", "sink-inputs"});
    return inputs ? static_cast<std::size_t>(std::count(inputs->begin(), inputs->end(), '\n')) : 0;
  };
  const std::size_t before = sinkInputs();
  std::vector<ChildProcess> players;
  for (const auto& [sink, samples] : sounds) {
    auto player = ChildProcess::start({"pacat", "--server=" + server.address(), "--device=" + sink, "--latency-msec=200",
                                       "--format=float32le", "--rate=48000", "--channels=1", "--raw"});
    if (!player) return false;
    players.push_back(std::move(*player));
  }
  if (!runEventsUntil([&] { return sinkInputs() >= before + sounds.size(); })) return false;
  // Small pieces in turn: a pipe holds less than a second, so each write waits for its player.
  constexpr std::size_t kPiece = 4800 * sizeof(float);
  std::size_t longest = 0;
  for (const auto& sound : sounds) longest = std::max(longest, sound.second.size());
  for (std::size_t at = 0; at < longest; at += kPiece)
    for (std::size_t i = 0; i < sounds.size(); ++i)
      if (at < sounds[i].second.size() && !players[i].write(sounds[i].second.substr(at, kPiece))) return false;
  for (auto& player : players) player.closeInput();
  for (auto& player : players)
    if (player.wait(10s) != 0) return false;
  return true;
}

class RealSourceCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    WELM_REQUIRE_SERVICE(writeToneFile(file("near.wav"), 440, 2, 0.5),
                         "sox cannot write a tone");
  }
  fs::path file(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }

  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  TemporaryDataHome home_;
};

TEST_F(RealSourceCaptureTest, EachToneLandsOnItsOwnChannelAtTheSameMoment) {
  // This measures the engine's timing, so the test server's own timing quirks are kept out: its
  // remapped "mic" reports a latency that saws by some 30 ms (no real input does), so the
  // microphone is the feed's monitor; and a null sink starts a new player only at its next
  // render, up to one block later and independently on each sink, so silent players keep both
  // sinks rendering 10 ms ahead.
  ASSERT_TRUE(server_->pactl({"set-default-source", "micsink.monitor"}));
  WELM_REQUIRE_SERVICE(
      runAndRead({"sox", "-n", "-r", "48000", "-c", "1", file("quiet.wav").string(), "trim", "0", "30"}),
      "sox cannot write silence");
  std::vector<ChildProcess> keepers;
  for (const std::string sink : {"spk", "micsink"}) {
    auto keeper = ChildProcess::start({"paplay", "--server=" + server_->address(), "--device=" + sink,
                                       "--latency-msec=10", file("quiet.wav").string()});
    ASSERT_TRUE(keeper);
    keepers.push_back(std::move(*keeper));
  }
  // An idle null sink has rendered up to two seconds ahead; the keepers are heard once that passed.
  runEventsFor(2500ms);
  CaptureEngine engine(engineOptions(false), soundServerSources({}, server_->address()));
  engine.start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  const auto routing = engine.microphoneRouting();
  ASSERT_TRUE(routing);
  EXPECT_EQ(routing->activeRouting, MicrophoneSource::Routing::vpMonoDuplex);
  EXPECT_TRUE(routing->activeVoiceProcessing);
  // An idle null sink renders up to two seconds ahead; once our streams ask for short blocks it
  // takes that long to settle, which no real device does.
  runEventsFor(3000ms);

  ASSERT_TRUE(playTogether(*server_, {{"spk", rawTone(1000, 2, 0.5)}, {"micsink", rawTone(440, 2, 0.5)}}));
  runEventsFor(700ms);
  const auto recording = stopOnWorker(engine);

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  const double micOnset = onsetSeconds(channels[0]), farOnset = onsetSeconds(channels[1]);
  ASSERT_GT(micOnset, 0);
  ASSERT_GT(farOnset, 0);
  EXPECT_NEAR(micOnset, farOnset, 0.030);
  // A hole in a tone (a player that fell behind, a lost block) also spreads it over the other
  // tone's frequency; name the hole rather than report it as leakage.
  EXPECT_LT(longestQuietStretch(window(channels[0], micOnset + 0.1, micOnset + 1.9)), 0.002);
  EXPECT_LT(longestQuietStretch(window(channels[1], farOnset + 0.1, farOnset + 1.9)), 0.002);
  // A second in the middle of each tone: the other tone is 40 dB down or more.
  const auto mic = window(channels[0], micOnset + 0.5, micOnset + 1.5);
  const auto sys = window(channels[1], farOnset + 0.5, farOnset + 1.5);
  EXPECT_LT(decibels(tonePower(mic, 1000) / tonePower(mic, 440)), -40);
  EXPECT_LT(decibels(tonePower(sys, 440) / tonePower(sys, 1000)), -40);
}

TEST_F(RealSourceCaptureTest, SwitchingTheDefaultOutputMidCaptureRecordsTheNewOutputWithinASecond) {
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=headset"}));
  ASSERT_TRUE(writeToneFile(file("long.wav"), 1000, 6, 0.5));
  CaptureEngine engine(engineOptions(false), soundServerSources({}, server_->address()));
  engine.start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  // The headset already plays, unheard, so what is measured is how fast the capture follows.
  auto tone = server_->play("headset", file("long.wav"));
  ASSERT_TRUE(tone);
  runEventsFor(1500ms);
  const double switchedAt = engine.elapsedSeconds();
  ASSERT_TRUE(server_->pactl({"set-default-sink", "headset"}));
  runEventsFor(2500ms);
  const auto recording = stopOnWorker(engine);

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  const auto before = window(channels[1], 0, switchedAt);
  EXPECT_LT(tonePower(before, 1000), 1e-6) << "the headset was heard before it became the output";
  const double onset = onsetSeconds(channels[1]);
  ASSERT_GT(onset, switchedAt);
  EXPECT_LT(onset - switchedAt, 1.0);
  // From then on the new output is recorded without a break.
  EXPECT_GT(windowedTonePower(window(channels[1], onset + 0.1, switchedAt + 2.3), 1000), 0.02);
}

TEST_F(RealSourceCaptureTest, UnloadingTheMicrophonesSinkRebuildsAndTheRecordingStopsCleanly) {
  const auto micsinkModule = server_->moduleIndexOf("sink_name=micsink");
  ASSERT_TRUE(micsinkModule);
  LogCapture logs;
  CaptureEngine engine(engineOptions(false), soundServerSources({}, server_->address()));
  engine.start(CaptureEngine::makeSessionID());
  auto tone = server_->play("micsink", file("near.wav"));
  // Long enough for the tone to reach the recording: a rewinding sink holds a new stream's first
  // data back for up to two seconds.
  runEventsFor(2500ms);
  ASSERT_TRUE(server_->pactl({"unload-module", *micsinkModule}));
  EXPECT_TRUE(runEventsUntil([&] { return logs.contains("rebuilding the mic graph on the new device"); }, 5s))
      << logs.lines().join("\n").toStdString();
  runEventsFor(1000ms);
  const auto recording = stopOnWorker(engine);

  EXPECT_GT(recording.duration, 1.5);
  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_NEAR(static_cast<double>(channels[0].size()), recording.duration * 48000, 2048);
  // The microphone's tone made it in before its device went away.
  const double onset = onsetSeconds(channels[0]);
  ASSERT_GT(onset, 0);
  EXPECT_GT(tonePower(window(channels[0], onset + 0.1, onset + 0.5), 440), 0.01);
}

TEST_F(RealSourceCaptureTest, VoiceProcessingRemovesTheFarSideFromTheMicrophoneChannelAndKeepsTheNearSide) {
  // Speakers heard by the microphone: the output is looped into the microphone's feed.
  ASSERT_TRUE(server_->pactl({"load-module", "module-loopback", "source=spk.monitor", "sink=micsink", "latency_msec=40",
                              "source_dont_move=true", "sink_dont_move=true"}));
  WELM_REQUIRE_SERVICE(runAndRead({"sox", "-n", "-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point",
                                   file("far.wav").string(), "synth", "6", "pinknoise", "vol", "0.3"}),
                       "sox cannot write noise");
  ASSERT_TRUE(writeToneFile(file("voice.wav"), 440, 2, 0.3));
  SideBySideEngines engines(server_->address());
  auto& [plain, processed] = engines;
  engines.start();
  ASSERT_TRUE(runEventsUntil([&] { return processed.systemAudioState() == CaptureEngine::SystemAudioState::running; }));
  // What the capture report shows as the microphone's routing and processing.
  const auto plainRouting = plain.microphoneRouting(), processedRouting = processed.microphoneRouting();
  ASSERT_TRUE(plainRouting && processedRouting);
  EXPECT_EQ(plainRouting->activeRouting, MicrophoneSource::Routing::inputOnly);
  EXPECT_FALSE(plainRouting->activeVoiceProcessing);
  EXPECT_EQ(processedRouting->activeRouting, MicrophoneSource::Routing::vpMonoDuplex);
  EXPECT_TRUE(processedRouting->activeVoiceProcessing);
  EXPECT_FALSE(processedRouting->fallbackReason.has_value());
  runEventsFor(2500ms);  // the null sinks settle to short blocks

  const auto play = [&](const char* sink, const char* name) {
    const auto at = std::make_pair(plain.elapsedSeconds(), processed.elapsedSeconds());
    auto player = server_->play(sink, file(name));
    EXPECT_TRUE(player && runEventsUntil([&] { return player->wait(0ms).has_value(); }, 20s));
    runEventsFor(300ms);
    return at;
  };
  const auto farAt = play("spk", "far.wav");
  const auto nearAt = play("micsink", "voice.wav");
  const auto plainFile = stopOnWorker(plain).fileURL, processedFile = stopOnWorker(processed).fileURL;

  const auto plainMic = readAllChannels(plainFile).at(0), processedMic = readAllChannels(processedFile).at(0);
  // The far side alone, once the canceller has adapted: the last half of the noise.
  const auto energy = [](const std::vector<float>& channel, double from, double to) {
    const auto part = window(channel, from, to);
    return meanSquare(part, 0, part.size());
  };
  const double plainFar = energy(plainMic, farAt.first + 3, farAt.first + 5.5);
  const double processedFar = energy(processedMic, farAt.second + 3, farAt.second + 5.5);
  ASSERT_GT(plainFar, 1e-4) << "the loopback carried no far side";
  EXPECT_GE(decibels(plainFar / std::max(processedFar, 1e-12)), 10.0)
      << "plain " << plainFar << " processed " << processedFar;
  // The near side alone keeps its level.
  const double plainNear = energy(plainMic, nearAt.first + 0.5, nearAt.first + 1.5);
  const double processedNear = energy(processedMic, nearAt.second + 0.5, nearAt.second + 1.5);
  ASSERT_GT(plainNear, 1e-3);
  EXPECT_NEAR(decibels(processedNear / plainNear), 0.0, 3.0);
}

TEST_F(RealSourceCaptureTest, SleepAndWakeFromTheLoginManagerGiveTwoSegments) {
  auto login = FakeLoginManager::start("fake_login_manager");
  WELM_REQUIRE_SERVICE(login != nullptr, "no private D-Bus bus (dbus-daemon)");
  // The connection goes after the watcher that uses it: closing it tears down the bus's objects on
  // QtDBus's thread, which would otherwise meet the watcher's own destruction.
  const auto closeBus = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("welm-sleep-e2e")); });
  LoginManagerSleepWatcher watcher(
      QDBusConnection::connectToBus(QString::fromStdString(login->busAddress()), QStringLiteral("welm-sleep-e2e")));
  CaptureEngine engine(engineOptions(false), soundServerSources(watcher.sleepSignals(), server_->address()));
  const fs::path dir = RecordingStore::rootDirectory() / engine.start(CaptureEngine::makeSessionID());
  watcher.setRecordingOpen(true);
  EXPECT_EQ(login->next(), "inhibit sleep delay");
  ASSERT_TRUE(runEventsUntil([&] { return watcher.holdsInhibitor(); }));
  auto tone = server_->play("micsink", file("near.wav"));
  runEventsFor(1500ms);

  login->prepareForSleep(true);
  EXPECT_EQ(login->next(), "sent sleep");
  EXPECT_EQ(login->next(), "released");  // only once the segment was closed
  EXPECT_EQ(engine.state(), CaptureEngine::State::pausedForSleep);
  EXPECT_TRUE(manifestIn(dir).segments.at(0).finished);

  login->prepareForSleep(false);
  EXPECT_EQ(login->next(), "sent wake");
  EXPECT_EQ(login->next(), "inhibit sleep delay");
  EXPECT_EQ(engine.state(), CaptureEngine::State::recording);
  runEventsFor(1500ms);
  const auto recording = stopOnWorker(engine);
  watcher.setRecordingOpen(false);

  const auto manifest = manifestIn(dir);
  ASSERT_EQ(manifest.segments.size(), 2u);
  EXPECT_EQ(manifest.segments[0].index, 0);
  EXPECT_EQ(manifest.segments[1].index, 1);
  EXPECT_TRUE(manifest.segments[1].finished);
  EXPECT_GT(manifest.segments[1].frames, 48000);
  EXPECT_EQ(std::llround(recording.duration * 48000), manifest.segments[0].frames + manifest.segments[1].frames);
}

TEST_F(RealSourceCaptureTest, WithoutADefaultOutputTheRecordingGoesOnAndWarnsInKorean) {
  auto inputOnly = PrivateSoundServer::start({"load-module module-null-source source_name=mic", "set-default-source mic"});
  ASSERT_TRUE(inputOnly);
  CaptureEngine engine(engineOptions(false), soundServerSources({}, inputOnly->address()));
  std::vector<std::string> warnings;
  engine.onWarning = [&warnings](const std::string& w) { warnings.push_back(w); };
  engine.start(CaptureEngine::makeSessionID());
  ASSERT_TRUE(runEventsUntil([&] { return engine.systemAudioState() == CaptureEngine::SystemAudioState::failed; }));
  runEventsUntil([&] { return !warnings.empty(); }, 2s);
  EXPECT_EQ(engine.systemAudioError().value_or(""), "기본 출력 장치를 찾을 수 없습니다.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "기본 출력 장치를 찾을 수 없습니다.");
  runEventsFor(1000ms);
  const auto recording = stopOnWorker(engine);
  EXPECT_GT(recording.systemSilenceSeconds, recording.duration - 0.1);
  // Nothing of ours stays connected to the server.
  const auto clients = inputOnly->pactl({"list", "clients"});
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->find("Welm"), std::string::npos) << *clients;
}

}  // namespace
}  // namespace welm
