/*
 * Runs the PulseAudio probe against a sound server of the test's own, with real recorder processes
 * as its clients. Recorders are copies of pacat or dash under the names of call programs, and
 * appOf() turns the streams the probe lists into a program's name. Changes reach the probe some
 * time after a recorder starts or ends, so the tests wait on the result with the event loop
 * running. They cover finding a program, ignoring a monitor, losing the server and the prompt that
 * follows.
 */
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "Detection/CallAppLocator.h"
#include "Detection/MeetingDetection.h"
#include "Detection/PulseAudioInputProbe.h"
#include "FakeCalendarAccess.h"
#include "FakeCalendarStore.h"
#include "FakeDetectionClock.h"
#include "FakeRepeatingTimers.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::PrivateSoundServer;

// Short retry delays let the probe find a restarted server again well within the tests' waits.
PulseAudioInputProbe::Options on(const std::string& server) {
  PulseAudioInputProbe::Options options;
  options.server = server;
  options.retryDelays = {100ms, 200ms};
  return options;
}

// Copies of real programs under the names of call programs.
class Programs {
 public:
  // The copy lives in this object's temporary folder and goes with it, so the object has to
  // outlast every start of the program. Copying to the same name twice throws, because copy_file
  // does not overwrite.
  std::string copy(const std::string& program, const std::string& name) {
    const std::filesystem::path target = std::filesystem::path(dir_.path().toStdString()) / name;
    std::filesystem::copy_file(program, target);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    return target.string();
  }

 private:
  QTemporaryDir dir_;
};

// The extra options go before the last argument, which is the file to record into; /dev/null
// throws the sound away. The caller has to keep the returned process, as the tests end a recording
// by letting it go out of scope.
std::optional<ChildProcess> record(const std::string& program, const PrivateSoundServer& server,
                                   std::vector<std::string> extra = {}, const std::string& device = "mic") {
  std::vector<std::string> argv{program, "--record", "--device=" + device, "--server=" + server.address()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("/dev/null");
  return ChildProcess::start(argv);
}

// `skip` leaves out one process, the way the controller leaves out its own recording. The first
// remaining stream with a known program decides.
std::optional<std::string> appOf(const PulseAudioInputProbe& probe, pid_t skip = 0) {
  const CallAppLocator locator{ProcessTable()};
  for (const AudioInputStream& stream : probe.inputStreams()) {
    if (stream.pid == skip) continue;
    if (auto app = locator.find(stream)) return std::string(app->name);
  }
  return std::nullopt;
}

// Waiting this way keeps the event loop turning. Passing nullopt waits for the release, that is,
// until no listed stream belongs to a known program.
bool findsApp(const PulseAudioInputProbe& probe, const std::optional<std::string>& app) {
  return QTest::qWaitFor([&] { return appOf(probe) == app; }, 30000);
}

TEST(PulseAudioInputProbe, ListsRecordersOnInputsAndFindsTheirProgram) {
  auto server = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  Programs programs;
  PulseAudioInputProbe probe(on(server->address()));
  QTest::qWait(300);
  EXPECT_TRUE(probe.inputStreams().empty());

  {  // A copy of the recorder named "zoom".
    auto zoom = record(programs.copy("/usr/bin/pacat", "zoom"), *server);
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(findsApp(probe, "Zoom"));
    const auto streams = probe.inputStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].pid, zoom->pid());
    EXPECT_EQ(streams[0].binary, "zoom");
    EXPECT_EQ(appOf(probe, zoom->pid()), std::nullopt);  // as our own recording
  }
  // The recorder ended with its block. Its stream has to be gone before the next one starts, or
  // the next wait could succeed on a leftover.
  ASSERT_TRUE(findsApp(probe, std::nullopt));

  {  // A stream that names its binary "chrome".
    // The process itself is plain pacat, so only the property it sends can lead to Chrome.
    auto helper = record("/usr/bin/pacat", *server, {"--property=application.process.binary=chrome"});
    ASSERT_TRUE(helper);
    ASSERT_TRUE(findsApp(probe, "Google Chrome"));
  }
  ASSERT_TRUE(findsApp(probe, std::nullopt));

  {  // An unknown recorder started by a program named "chrome".
    // The shell puts the recorder in the background, prints its pid and waits, which keeps
    // "chrome" alive as the parent the search has to reach.
    const std::string shell = programs.copy("/bin/dash", "chrome");
    auto parent = ChildProcess::start({shell, "-c",
                                       "/usr/bin/pacat --record --device=mic --server=" + server->address() +
                                           " /dev/null & echo $!; wait"});
    ASSERT_TRUE(parent);
    const auto line = parent->readLine(10s);
    ASSERT_TRUE(line);
    const pid_t recorder = std::stoi(*line);
    // Only an EXPECT, so that a failure still gets to the kill below: the recorder is the shell's
    // child, not ours.
    EXPECT_TRUE(findsApp(probe, "Google Chrome"));
    ::kill(recorder, SIGTERM);
  }
  ASSERT_TRUE(findsApp(probe, std::nullopt));

  {  // Recording what the computer plays is no call.
    // A folder of its own, since the first one already holds a "zoom".
    Programs more;
    auto zoomOnMonitor = record(more.copy("/usr/bin/pacat", "zoom"), *server, {}, "spk.monitor");
    ASSERT_TRUE(zoomOnMonitor);
    // A stream that must not appear cannot be waited for, so the test gives it a second to show up
    // wrongly.
    QTest::qWait(1000);
    EXPECT_TRUE(probe.inputStreams().empty());
  }
}

TEST(PulseAudioInputProbe, ALostServerIsAReleaseAndIsFoundAgain) {
  auto server = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  Programs programs;
  const std::string zoomProgram = programs.copy("/usr/bin/pacat", "zoom");
  PulseAudioInputProbe probe(on(server->address()));
  auto zoom = record(zoomProgram, *server);
  ASSERT_TRUE(zoom);
  ASSERT_TRUE(findsApp(probe, "Zoom"));

  // The recorder's process is not ended here, so the release has to come from the loss of the
  // server alone.
  server->kill();
  ASSERT_TRUE(findsApp(probe, std::nullopt));
  ASSERT_TRUE(server->restart());
  // The first recorder lost its connection with the old server, so a new one is needed; the probe
  // is still the same object.
  auto again = record(zoomProgram, *server);
  ASSERT_TRUE(again);
  EXPECT_TRUE(findsApp(probe, "Zoom"));
}

TEST(PulseAudioInputProbe, DrivesTheMicrophonePromptOfTheController) {
  auto server = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  Programs programs;
  PulseAudioInputProbe probe(on(server->address()));
  test::FakeDetectionClock clock(1'900'000'000);
  test::FakeRepeatingTimers timers;
  test::FakeCalendarStore store;
  test::FakeCalendarAccess access;
  // The controller's own pid is this test's, and the recorder is a separate process, so its stream
  // is not skipped.
  MeetingDetection detection({}, {clock, timers, store, access, probe, ProcessTable(), ::getpid()});
  std::vector<kvz::DetectorPrompt> prompts;
  detection.setPostPromptNotification([&](const kvz::DetectorPrompt& p) { prompts.push_back(p); });
  detection.start();

  auto zoom = record(programs.copy("/usr/bin/pacat", "zoom"), *server);
  ASSERT_TRUE(zoom);
  // The fake timer ticks only when fired, so the probe must already list the recorder before the
  // single tick below.
  ASSERT_TRUE(findsApp(probe, "Zoom"));
  timers.fire(2000ms);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], kvz::DetectorPrompt::startForMicInUse("Zoom"));
}

}  // namespace
}  // namespace welm
