/*
 * Runs the real program's capture test with synthetic sources and checks the recording it leaves
 * behind. Each run is a separate process that shares a temporary data home with the test, so
 * RecordingStore can read here the sessions the program writes there. The cases cover a full
 * recording, option fallbacks, refused arguments, and a recording killed midway that later runs
 * list and recover. What the program says is read from its JSON report and compared with the files
 * on disk.
 */
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "Capture/RecordingStore.h"
#include "KVZCore/Recording/RecordingManifest.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

using welm::RecordingStore;
using welm::test::keysOf;
using welm::test::runWelm;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Compared word for word with the "error" field of the program's report, so both texts have to
// change together.
const char* const kUsage = "usage: --capture-test <seconds> <out.m4a> [--segment-seconds N] [--no-voice-processing]";

// The full set of keys of a successful report. The comparison is exact, so a key added to or
// dropped from the program's report has to be changed here too.
const std::vector<std::string> kReportKeys{
    "clampedGaps",         "mode",
    "measured",            "micDroppedFrames",
    "micFallbackReason",   "micPermission",
    "micFramesBeforeStart", "systemFramesBeforeStart",
    "micRouting",          "micSilenceSeconds",
    "ok",                  "output",
    "peakMeterMic",        "peakMeterSystem",
    "reportedDuration",    "requestedSeconds",
    "segmentSeconds",      "sessionFile",
    "sessionId",           "syntheticSources",
    "systemAudioError",    "systemAudioStatus",
    "systemDroppedFrames", "systemSilenceSeconds",
    "voiceProcessingActive", "voiceProcessingRequested",
};

// The list above is not in alphabetical order, and comparing vectors depends on order, so it is
// sorted first.
std::vector<std::string> sortedKeys(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(CaptureTestMode, SyntheticRecordingIsCopiedMeasuredAndReported) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path folder = cwd.path().toStdString();

  // The output's folder does not exist yet; it is made.
  const auto run = runWelm({"--capture-test", "3", "made/sub/../out.m4a", "--synthetic", "--segment-seconds", "1"}, folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const kvz::Json report = run.report();
  EXPECT_EQ(keysOf(report), sortedKeys(kReportKeys));
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["mode"], "capture-test");
  const std::string id = report["sessionId"];
  // The path is made absolute against the working folder and "sub/.." is folded away, so
  // "made/sub/../out.m4a" is reported as made/out.m4a.
  EXPECT_EQ(report["output"], (folder / "made" / "out.m4a").string());
  EXPECT_EQ(report["sessionFile"], (RecordingStore::rootDirectory() / id / "recording.m4a").string());
  EXPECT_EQ(report["requestedSeconds"], 3.0);
  EXPECT_EQ(report["segmentSeconds"], 1.0);
  EXPECT_EQ(report["syntheticSources"], true);
  EXPECT_EQ(report["voiceProcessingRequested"], true);
  EXPECT_EQ(report["micRouting"], "none");
  EXPECT_EQ(report["micPermission"], "authorized");
  // The tones go the way of real sources: they reach the meters, the far side reads as running
  // until the stop, and no frame is lost after the start.
  EXPECT_GT(report["peakMeterMic"].get<double>(), 0.5);
  EXPECT_GT(report["peakMeterSystem"].get<double>(), 0.3);
  EXPECT_EQ(report["systemAudioStatus"], "stopped");
  EXPECT_EQ(report["micDroppedFrames"], 0);
  EXPECT_EQ(report["systemDroppedFrames"], 0);

  const kvz::Json& measured = report["measured"];
  EXPECT_EQ(measured["channels"], 2);
  EXPECT_EQ(measured["sampleRate"], 48000.0);
  // The length may differ from the request by 0.2 s, but the reported and the measured length have
  // to agree within a millisecond.
  EXPECT_NEAR(measured["durationSeconds"].get<double>(), 3.0, 0.2);
  EXPECT_NEAR(report["reportedDuration"].get<double>(), measured["durationSeconds"].get<double>(), 0.001);
  EXPECT_GT(measured["channelRMSdBFS"][0].get<double>(), -20.0);
  EXPECT_GT(measured["channelRMSdBFS"][1].get<double>(), -60.0) << "the far-side tone is there too";
  // The output has to be a byte-for-byte copy of the session's file, not a second encoding.
  EXPECT_EQ(welm::test::readText(folder / "made" / "out.m4a"),
            welm::test::readText(RecordingStore::rootDirectory() / id / "recording.m4a"));

  EXPECT_NE(run.err.find("recording 3.0s into session " + id + "\u2026\n"), std::string::npos) << run.err;
  const auto sessions = RecordingStore::allSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].manifest.finishedAt.has_value());
  // Three seconds cut at one second give at least three segments; a short rest at the stop may add
  // another.
  EXPECT_GE(sessions[0].manifest.segments.size(), 3u) << "one-second segments";
}

TEST(CaptureTestMode, OptionsFallBackAndAnExistingOutputIsReplaced) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path folder = cwd.path().toStdString();
  // Right after the seconds, "--synthetic" is the output path and switches synthetic sources on.
  std::ofstream(folder / "--synthetic") << "stale";

  const auto run = runWelm({"--capture-test", "1", "--synthetic", "--no-voice-processing", "--segment-seconds", "soon",
                            "--json-out", "r.json"},
                           folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const kvz::Json report = run.report();
  EXPECT_EQ(report["output"], (folder / "--synthetic").string());
  EXPECT_EQ(report["syntheticSources"], true);
  EXPECT_EQ(report["voiceProcessingRequested"], false);
  // "soon" is not a number, and the run goes on with 60 instead of refusing, unlike bad seconds
  // for the recording itself.
  EXPECT_EQ(report["segmentSeconds"], 60.0) << "an unreadable value falls back";
  // Equality with the session's file also proves that nothing of the "stale" text survived.
  EXPECT_EQ(welm::test::readText(folder / "--synthetic"), welm::test::readText(report["sessionFile"].get<std::string>()));
  // stdout ends with a line feed that the file does not have, so the last character is cut before
  // comparing.
  EXPECT_EQ(welm::test::readText(folder / "r.json"), run.out.substr(0, run.out.size() - 1));
}

TEST(CaptureTestMode, UsageErrorsStartNoRecording) {
  // The first two cases lack arguments. In the others the output path is fine and the seconds are
  // the only fault: " 3" fails for its leading space, and the rest are no finite number.
  const std::vector<std::vector<std::string>> cases{
      {"--capture-test"},
      {"--capture-test", "3"},
      {"--capture-test", "soon", "out.m4a", "--synthetic"},
      {"--capture-test", " 3", "out.m4a", "--synthetic"},
      {"--capture-test", "inf", "out.m4a", "--synthetic"},
      {"--capture-test", "-INF", "out.m4a", "--synthetic"},
      {"--capture-test", "nan", "out.m4a", "--synthetic"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : "no seconds");
    // A fresh home for each case, so a recordings folder left by one run cannot hide or cause a
    // failure in the next.
    welm::test::TemporaryDataHome home;
    QTemporaryDir cwd;
    const auto run = runWelm(arguments, cwd.path().toStdString(), 20s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report(), (kvz::Json{{"ok", false}, {"error", kUsage}}));
    EXPECT_FALSE(fs::exists(RecordingStore::rootDirectory())) << "no session was made";
    EXPECT_FALSE(fs::exists(fs::path(cwd.path().toStdString()) / "out.m4a"));
  }
}

TEST(CaptureTestMode, ARecordingKilledMidwayIsListedAndThenRecovered) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path folder = cwd.path().toStdString();
  // Sixty seconds is twice the polling limit below, so the recording cannot finish by itself
  // before the kill.
  auto child = welm::test::startWelm({"--capture-test", "60", "out.m4a", "--synthetic", "--segment-seconds", "1"},
                                     folder, folder / "stderr.txt");
  ASSERT_TRUE(child.has_value());

  // Killed a few segments in, somewhere inside the open one.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<RecordingStore::Session> sessions;
  // Polls the manifest that the child is still writing. The loop can also end at the deadline, so
  // the conditions are asserted again after it.
  while (std::chrono::steady_clock::now() < deadline) {
    sessions = RecordingStore::allSessions();
    if (sessions.size() == 1 && sessions[0].manifest.segments.size() >= 4) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_GE(sessions[0].manifest.segments.size(), 4u);
  // Moves the kill into a one-second segment already under way, so that one is left open and has
  // to be discarded.
  std::this_thread::sleep_for(300ms);
  child->kill(SIGKILL);
  // wait reports death by a signal as 128 plus its number, 137 for SIGKILL.
  ASSERT_EQ(child->wait(5s), 128 + SIGKILL);
  const std::string id = sessions[0].manifest.id;

  const auto list = runWelm({"--list-sessions"}, folder);
  ASSERT_EQ(list.status, 0);
  const kvz::Json rows = list.report()["sessions"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], id);
  EXPECT_EQ(rows[0]["needsRecovery"], true);
  EXPECT_EQ(rows[0]["finished"], false);
  // Of the four or more segments seen, one may be the open one, which leaves at least three full
  // seconds.
  EXPECT_GE(rows[0]["recoverableSeconds"].get<double>(), 3.0);

  const auto recover = runWelm({"--recover", "recovered.m4a"}, folder);
  ASSERT_EQ(recover.status, 0) << recover.out;
  const kvz::Json report = recover.report();
  EXPECT_EQ(report["sessionId"], id);
  EXPECT_EQ(report["remainingUnfinished"], 0);
  EXPECT_GE(report["segmentsRecovered"].get<int>(), 3);
  EXPECT_EQ(report["segmentsDiscarded"], 1) << "the segment open at the kill";
  // The recovered file has to be exactly as long as the manifest promised beforehand, with the
  // discarded segment counted in neither value.
  EXPECT_DOUBLE_EQ(report["reportedDuration"].get<double>(), report["manifestRecoverableDuration"].get<double>());
  EXPECT_EQ(report["measured"]["channels"], 2);
  EXPECT_NEAR(report["measured"]["durationSeconds"].get<double>(), report["reportedDuration"].get<double>(), 0.001);

  // Recovery keeps the session in the list and marks it finished, so a later start would not
  // recover it again.
  const auto after = runWelm({"--list-sessions"}, folder).report()["sessions"];
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["finished"], true);
  EXPECT_EQ(after[0]["needsRecovery"], false);
  EXPECT_EQ(after[0]["finalFile"], "recording.m4a");
}

}  // namespace
