// The capture test on the sound server's sources, as a user runs it: the `welm` program records
// from a private server while tones play into its output and its microphone feed.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PrivateSoundServer.h"
#include "SanitizerSlowdown.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RealCaptureTestMode, RecordsBothChannelsFromTheSoundServer) {
  // A three-second recording: its silence figures are the app's, not a rewinding sink's start.
  auto server = welm::test::PrivateSoundServer::start(welm::test::PrivateSoundServer::steadyScript());
  WELM_REQUIRE_SERVICE(server != nullptr, "pulseaudio could not start a private server");
  welm::test::ScopedEnv env("PULSE_SERVER", QByteArray::fromStdString(server->address()));
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path folder = cwd.path().toStdString();
  WELM_REQUIRE_SERVICE(welm::test::writeToneFile(folder / "far.wav", 1000, 8, 0.5) &&
                           welm::test::writeToneFile(folder / "near.wav", 440, 8, 0.5),
                       "sox cannot write a tone");
  // Both play through the whole capture.
  auto far = server->play("spk", folder / "far.wav");
  auto near = server->play("micsink", folder / "near.wav");
  ASSERT_TRUE(far && near);

  const auto run = welm::test::runWelm({"--capture-test", "3", "out.m4a"}, folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const kvz::Json report = run.report();
  EXPECT_EQ(report["syntheticSources"], false);
  EXPECT_EQ(report["micRouting"], "vpMonoDuplex");
  EXPECT_EQ(report["voiceProcessingActive"], true);
  EXPECT_EQ(report["micFallbackReason"], "");
  // Read after stopping: "stopped" is what a far side that was running becomes at stop; one that
  // never came up stays "starting" or "failed".
  EXPECT_EQ(report["systemAudioStatus"], "stopped");
  EXPECT_EQ(report["systemAudioError"], "");
  const kvz::Json& measured = report["measured"];
  EXPECT_EQ(measured["channels"], 2);
  if (welm::test::kKeepsRealTimePace) {
    EXPECT_NEAR(measured["durationSeconds"].get<double>(), 3.0, 0.3);
  }
  EXPECT_GT(measured["channelRMSdBFS"][0].get<double>(), -20.0) << "the microphone's tone";
  EXPECT_GT(measured["channelRMSdBFS"][1].get<double>(), -20.0) << "the output's tone";
  EXPECT_GT(report["peakMeterMic"].get<double>(), 0.5);
  EXPECT_GT(report["peakMeterSystem"].get<double>(), 0.5);
  // A server that delivers steadily leaves next to no holes to fill.
  if (welm::test::kKeepsRealTimePace) {
    EXPECT_LT(report["micSilenceSeconds"].get<double>(), 0.3);
    EXPECT_LT(report["systemSilenceSeconds"].get<double>(), 0.3);
  }
}

}  // namespace
