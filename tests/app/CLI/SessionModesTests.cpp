/*
 * Lays out recording sessions on disk, runs the program's listing and recovery modes on them, and
 * checks the JSON reports, the exit status and the files left behind. The sessions are written in
 * the test process through the application's own store code, and the child then finds them in the
 * same data home. Each test therefore creates its temporary data home before it makes a session.
 * Every run is a new process, so what one run leaves for the next can only travel through the
 * files.
 */
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/RecordingStore.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Text/InternetDate.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

using kvz::RecordingManifest;
using welm::RecordingStore;
using welm::test::keysOf;
using welm::test::runWelm;
namespace fs = std::filesystem;

namespace {

struct Segment {
  // Keep this to one digit: the file name puts it after two fixed zeros, so 2 gives seg-002.m4a.
  int index;
  std::int64_t frames;  // frames of a finished segment's file; an unfinished one holds junk
  bool finished;
};

// A session folder as the recorder leaves it: closed segments are complete files, an open one is
// the unreadable start of a file, and the manifest says which is which.
fs::path makeSession(const std::string& id, const char* startedAt, const std::vector<Segment>& segments,
                     double sampleRate = 48000) {
  // The start time must be a valid date text, as the parsed result is used without a check. The
  // sample rate reaches only the manifest; the audio files are written the same way whatever it
  // is.
  RecordingManifest m;
  m.id = id;
  m.startedAt = *kvz::internet_date::parse(startedAt);
  m.sampleRate = sampleRate;
  const fs::path dir = RecordingStore::sessionDirectory(id, true);
  for (const auto& s : segments) {
    const std::string file = "seg-00" + std::to_string(s.index) + ".m4a";
    // An open segment is recorded with 0 frames whatever the caller passed, so it adds nothing to
    // the recoverable time.
    m.segments.push_back({s.index, file, s.finished ? s.frames : 0, s.finished});
    if (s.finished) {
      // Two channels of equal length, a tone and silence, which is why the recovered files measure
      // as two channels.
      welm::test::writeChannels(dir / file, {welm::test::tone(440, 0.5, s.frames), std::vector<float>(s.frames, 0.0f)});
    } else {
      std::ofstream(dir / file, std::ios::binary) << "\0\0\0\x20" "ftypM4A ";
    }
  }
  RecordingStore::writeManifest(m, dir);
  return dir;
}

// Turns a session into a finished one by rewriting its manifest alone. The final file is named
// there but not created, which is enough for listing.
void markFinished(const fs::path& dir) {
  auto m = RecordingManifest::decodeJSON(welm::test::readText(dir / "manifest.json"));
  m.finishedAt = m.startedAt + std::chrono::minutes(1);
  m.finalFile = "recording.m4a";
  RecordingStore::writeManifest(m, dir);
}

// The keys of a successful recovery without an output path, in the sorted order that keysOf
// returns. With an output path the report also has "output".
const std::vector<std::string> kRecoverKeys{"manifestRecoverableDuration", "measured", "mode", "ok",
                                            "recovered", "remainingUnfinished", "reportedDuration",
                                            "segmentsDiscarded", "segmentsRecovered", "sessionFile", "sessionId"};

TEST(SessionModes, AnEmptyStoreListsNothingAndHasNothingToRecover) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const auto list = runWelm({"--list-sessions"}, cwd.path().toStdString());
  EXPECT_EQ(list.status, 0);
  // Comparing the whole object means that an extra key fails the test as well as a wrong value.
  EXPECT_EQ(list.report(), (kvz::Json{{"mode", "list-sessions"},
                                      {"ok", true},
                                      {"root", (home.path() / "Welm" / "recordings").string()},
                                      {"sessions", kvz::Json::array()}}));

  const auto recover = runWelm({"--recover"}, cwd.path().toStdString());
  EXPECT_EQ(recover.status, 0);
  EXPECT_EQ(recover.report(), (kvz::Json{{"mode", "recover"},
                                         {"note", "no unfinished session with closed segments"},
                                         {"ok", true},
                                         {"recovered", 0}}));
  // Checked after both runs, so neither listing nor recovering may create the recordings folder.
  EXPECT_FALSE(fs::exists(RecordingStore::rootDirectory())) << "looking creates nothing";
}

TEST(SessionModes, ListShowsEverySessionNewestFirstWithItsRecoveryFigures) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  // Sessions are made oldest first, the reverse of the expected listing, so creation order cannot
  // pass for sorting.
  const fs::path done = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z", {{0, 4800, true}, {1, 2400, true}});
  markFinished(done);
  const fs::path cut = makeSession("20240305-090100-BBBB", "2024-03-05T09:01:00Z", {{0, 24000, true}, {1, 0, false}});
  // A rate of 0 must be listed as 0.0 seconds rather than divided by, and the session still counts
  // as needing recovery.
  const fs::path zeroRate = makeSession("20240305-090200-CCCC", "2024-03-05T09:02:00Z", {{0, 1000, true}}, 0);

  const auto run = runWelm({"--list-sessions"}, cwd.path().toStdString());
  ASSERT_EQ(run.status, 0);
  const kvz::Json report = run.report();
  EXPECT_EQ(keysOf(report), (std::vector<std::string>{"mode", "ok", "root", "sessions"}));
  // Recoverable seconds are the frames of closed segments over the sample rate: 24000 / 48000 =
  // 0.5 for the cut session and (4800 + 2400) / 48000 = 0.15 for the finished one. The segment
  // count includes open segments, hence 2 for the cut session.
  const kvz::Json expected = kvz::Json::array({
      {{"id", "20240305-090200-CCCC"}, {"directory", zeroRate.string()}, {"segments", 1}, {"finished", false},
       {"needsRecovery", true}, {"recoverableSeconds", 0.0}, {"finalFile", ""}},
      {{"id", "20240305-090100-BBBB"}, {"directory", cut.string()}, {"segments", 2}, {"finished", false},
       {"needsRecovery", true}, {"recoverableSeconds", 0.5}, {"finalFile", ""}},
      {{"id", "20240305-090000-AAAA"}, {"directory", done.string()}, {"segments", 2}, {"finished", true},
       {"needsRecovery", false}, {"recoverableSeconds", 0.15}, {"finalFile", "recording.m4a"}},
  });
  EXPECT_EQ(report["sessions"], expected);
}

TEST(SessionModes, RecoverFinishesTheNewestSessionFirstAndCountsTheRest) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path older = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z", {{0, 12000, true}});
  // Two closed segments hold 48000 + 24000 = 72000 frames, or 1.5 seconds at 48000; the third is
  // open and has to be discarded.
  const fs::path newer = makeSession("20240305-090100-BBBB", "2024-03-05T09:01:00Z",
                                     {{0, 48000, true}, {1, 24000, true}, {2, 0, false}});

  const auto first = runWelm({"--recover"}, cwd.path().toStdString());
  ASSERT_EQ(first.status, 0) << first.out;
  kvz::Json report = first.report();
  EXPECT_EQ(keysOf(report), kRecoverKeys);
  EXPECT_EQ(report["sessionId"], "20240305-090100-BBBB");
  EXPECT_EQ(report["sessionFile"], (newer / "recording.m4a").string());
  EXPECT_EQ(report["recovered"], 1);
  EXPECT_EQ(report["segmentsRecovered"], 2);
  EXPECT_EQ(report["segmentsDiscarded"], 1);
  EXPECT_DOUBLE_EQ(report["manifestRecoverableDuration"].get<double>(), 1.5);
  // The manifest figure must match exactly, while this one may be off by a millisecond, which is
  // 48 frames at this rate.
  EXPECT_NEAR(report["reportedDuration"].get<double>(), 1.5, 0.001);
  // One run recovers one session, so the older one is still waiting.
  EXPECT_EQ(report["remainingUnfinished"], 1);
  EXPECT_EQ(report["measured"]["frames"], 72000);
  EXPECT_EQ(report["measured"]["channels"], 2);
  EXPECT_TRUE(fs::exists(newer / "seg-002.m4a")) << "the discarded segment stays on disk";
  const auto notice = first.err.find("not queued for upload");
  EXPECT_NE(notice, std::string::npos) << first.err;
  // Searches on from just past the first hit. If there was no hit, the position wraps round to 0
  // and this check passes, leaving the failure to the line before.
  EXPECT_EQ(first.err.find("not queued for upload", notice + 1), std::string::npos) << "said once";

  // The second run takes the older one and replaces whatever stands at the output path.
  const fs::path output = fs::path(cwd.path().toStdString()) / "copy.m4a";
  // Old content at the output path must not survive; the byte comparison below would show it.
  std::ofstream(output) << "stale";
  // No folder named "sub" exists, so the path only works once it has been normalised, and the
  // report must give it in that form, absolute and under the working folder.
  const auto second = runWelm({"--recover", "./sub/../copy.m4a"}, cwd.path().toStdString());
  ASSERT_EQ(second.status, 0) << second.out;
  report = second.report();
  EXPECT_EQ(report["sessionId"], "20240305-090000-AAAA");
  EXPECT_EQ(report["remainingUnfinished"], 0);
  EXPECT_EQ(report["output"], output.string());
  EXPECT_EQ(report["measured"]["frames"], 12000);
  EXPECT_EQ(welm::test::readText(output), welm::test::readText(older / "recording.m4a"));

  // With both sessions finished there is nothing left to do, and that counts as success.
  const auto third = runWelm({"--recover"}, cwd.path().toStdString());
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.report()["recovered"], 0);
}

// Here the output path is the very file that recovery produces. Replacing the target before
// copying would destroy the source, so the measured 4800 frames show that the recording survived.
TEST(SessionModes, RecoveringOntoTheSessionsOwnFileKeepsIt) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path dir = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z", {{0, 4800, true}});
  const auto run = runWelm({"--recover", (dir / "recording.m4a").string()}, cwd.path().toStdString());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.report()["output"], (dir / "recording.m4a").string());
  EXPECT_EQ(run.report()["measured"]["frames"], 4800);
}

TEST(SessionModes, RecoverFailuresAreReportedWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Deletes the audio file while the manifest still lists the segment as closed.
    bool removeSegment;
    std::string expectedError;  // a prefix
    // Whether the session is marked finished despite the error. A failed copy comes after the
    // recovery itself, so that session stays recovered; a missing segment stops the recovery, so
    // the session remains unfinished.
    bool staysRecovered;
  };
  const Case cases[] = {
      {"output folder missing", {"--recover", "no/such/folder/out.m4a"}, false, "recovery failed: ", true},
      {"segment file missing", {"--recover"}, true,
       "recovery failed: " + kvz::CaptureError::segmentMissing("seg-000.m4a").technicalDescription(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    welm::test::TemporaryDataHome home;
    QTemporaryDir cwd;
    const fs::path dir = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z", {{0, 4800, true}});
    if (c.removeSegment) fs::remove(dir / "seg-000.m4a");

    const auto run = runWelm(c.arguments, cwd.path().toStdString());
    EXPECT_EQ(run.status, 1);
    const kvz::Json report = run.report();
    EXPECT_EQ(keysOf(report), (std::vector<std::string>{"error", "ok"}));
    EXPECT_EQ(report["ok"], false);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(report["error"].get<std::string>().rfind(c.expectedError, 0), 0u) << report["error"];
    // Read from disk in the test process, to see what the failed run really left behind.
    const auto listed = RecordingStore::allSessions();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].manifest.finishedAt.has_value(), c.staysRecovered);
  }
}

TEST(SessionModes, JsonOutHoldsThePrintedReportWithoutItsLineFeed) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  const fs::path folder = cwd.path().toStdString();
  const fs::path dir = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z", {{0, 4800, true}});

  // "--recover" right before "--json-out": no output copy, the recovered file itself is measured.
  const auto recover = runWelm({"--recover", "--json-out", "report.json"}, folder);
  ASSERT_EQ(recover.status, 0);
  ASSERT_FALSE(recover.out.empty());
  EXPECT_EQ(recover.out.back(), '\n');
  // The file equals standard output minus its last byte, which the line before has shown to be the
  // line feed.
  EXPECT_EQ(welm::test::readText(folder / "report.json"), recover.out.substr(0, recover.out.size() - 1));
  EXPECT_FALSE(recover.report().contains("output"));
  EXPECT_EQ(recover.report()["measured"]["frames"], 4800);

  // "--json-out" as the last argument writes no file.
  const auto list = runWelm({"--list-sessions", "--json-out"}, folder);
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.report()["sessions"].size(), 1u);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  // The folder started empty, so this single name also proves that the listing run wrote no
  // report.
  EXPECT_EQ(files, std::vector<std::string>{"report.json"}) << "no temporary file is left behind";
}

}  // namespace
