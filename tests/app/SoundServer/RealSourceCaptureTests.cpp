// The capture engine on the sound server's sources: the test's own private server, tones played
// into the output and the microphone feed, sleep and wake from a fake login manager.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "../CaptureEngine/CaptureEngineTestSupport.h"
#include "AudioSignals.h"
#include "Capture/RecordingStore.h"
#include "ChildMode.h"
#include "FakeLoginManager.h"
#include "Platform/LoginManagerSleepWatcher.h"
#include "Platform/SoundServerSources.h"
#include "PrivateSoundServer.h"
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

class RealSourceCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    WELM_REQUIRE_SERVICE(writeToneFile(file("far.wav"), 1000, 2, 0.5) && writeToneFile(file("near.wav"), 440, 2, 0.5),
                         "sox cannot write a tone");
  }
  fs::path file(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }

  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  TemporaryDataHome home_;
};

TEST_F(RealSourceCaptureTest, EachToneLandsOnItsOwnChannelAtTheSameMoment) {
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

  auto far = server_->play("spk", file("far.wav"));
  auto near = server_->play("micsink", file("near.wav"));
  ASSERT_TRUE(far && near);
  // One at a time: a child reaped by one wait() reports nothing to the next.
  ASSERT_TRUE(runEventsUntil([&] { return far->wait(0ms).has_value(); }));
  ASSERT_TRUE(runEventsUntil([&] { return near->wait(0ms).has_value(); }));
  runEventsFor(700ms);
  const auto recording = stopOnWorker(engine);

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  const double micOnset = onsetSeconds(channels[0]), farOnset = onsetSeconds(channels[1]);
  ASSERT_GT(micOnset, 0);
  ASSERT_GT(farOnset, 0);
  EXPECT_NEAR(micOnset, farOnset, 0.030);
  // A second in the middle of each tone: the other tone is 40 dB down or more.
  const auto mic = window(channels[0], micOnset + 0.5, micOnset + 1.5);
  const auto sys = window(channels[1], farOnset + 0.5, farOnset + 1.5);
  EXPECT_LT(decibels(tonePower(mic, 1000) / tonePower(mic, 440)), -40);
  EXPECT_LT(decibels(tonePower(sys, 440) / tonePower(sys, 1000)), -40);
}

TEST_F(RealSourceCaptureTest, SleepAndWakeFromTheLoginManagerGiveTwoSegments) {
  auto login = FakeLoginManager::start("fake_login_manager");
  WELM_REQUIRE_SERVICE(login != nullptr, "no private D-Bus bus (dbus-daemon)");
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
  QDBusConnection::disconnectFromBus(QStringLiteral("welm-sleep-e2e"));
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
