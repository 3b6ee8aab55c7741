/*
 * Runs PulseMicrophoneProbe against privately started sound servers and waits for its answer to
 * follow the default source and the server's life. The answer has three states: empty until the
 * first result, then true or false.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "Platform/PulseMicrophoneProbe.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::PrivateSoundServer;

PulseMicrophoneProbe::Options on(const std::string& server) {
  PulseMicrophoneProbe::Options options;
  options.server = server;
  // Short delays, so the probe reconnects soon after the restart.
  options.retryDelays = {100ms, 200ms};
  return options;
}

// An empty optional is not equal to false, so waiting for false needs a real answer.
bool becomes(const PulseMicrophoneProbe& probe, std::optional<bool> expected) {
  return QTest::qWaitFor([&] { return probe.inputAvailable() == expected; }, 30000);
}

TEST(PulseMicrophoneProbe, FollowsTheDefaultInputAndTheServer) {
  auto server = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  PulseMicrophoneProbe probe(on(server->address()));
  EXPECT_FALSE(probe.inputAvailable().has_value());  // not answered yet
  ASSERT_TRUE(becomes(probe, true));

  // An output's monitor is no microphone.
  ASSERT_TRUE(server->pactl({"set-default-source", "spk.monitor"}));
  ASSERT_TRUE(becomes(probe, false));
  ASSERT_TRUE(server->pactl({"set-default-source", "mic"}));
  ASSERT_TRUE(becomes(probe, true));

  QSignalSpy changed(&probe, &MicrophoneProbe::changed);
  // Losing the server has to count as no microphone, not as unknown.
  server->kill();
  ASSERT_TRUE(becomes(probe, false));
  ASSERT_TRUE(server->restart());
  ASSERT_TRUE(becomes(probe, true));
  // One change for the loss and one for the return; more are allowed.
  EXPECT_GE(changed.count(), 2);
}

TEST(PulseMicrophoneProbe, NoServerIsNoMicrophone) {
  PulseMicrophoneProbe probe(on("unix:/nonexistent/pulse/native"));
  EXPECT_TRUE(becomes(probe, false));
}

TEST(PulseMicrophoneProbe, ASourcelessServerIsNoMicrophone) {
  // A null sink brings only its own monitor as a source.
  auto server = PrivateSoundServer::start({"load-module module-null-sink sink_name=spk rate=48000",
                                           "set-default-sink spk", "set-default-source spk.monitor"});
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  PulseMicrophoneProbe probe(on(server->address()));
  EXPECT_TRUE(becomes(probe, false));
}

}  // namespace
}  // namespace welm
