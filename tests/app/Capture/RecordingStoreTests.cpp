/*
 * Checks the session store on a temporary data home: listing sessions, finding the latest final
 * file, releasing a session, and recovering one that was interrupted. Most tests lay out session
 * folders with makeSession, call the store's static functions and then look at the disk again,
 * since a refused operation must leave files as they were. Because the store finds its root
 * through the data home, TemporaryDataHome has to exist before any session is made. Two tests let
 * another process hold a lock on a session folder to play the part of a running recording.
 */
#include <QtGlobal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AudioSignals.h"
#include "Capture/RecordingStore.h"
#include "KVZCore/Recording/CaptureError.h"
#include "ChildProcess.h"
#include "KVZCore/Text/InternetDate.h"
#include "LogCapture.h"
#include "TemporaryDataHome.h"

using kvz::RecordingManifest;
using welm::RecordingStore;
namespace fs = std::filesystem;

namespace {

// The text must be a valid internet date, because the parse result is dereferenced without a
// check.
kvz::Date at(const char* text) { return *kvz::internet_date::parse(text); }

// Writes a session folder with a manifest; segments are (index, frames, finished).
fs::path makeSession(const std::string& id, const char* startedAt,
                     std::vector<std::tuple<int, std::int64_t, bool>> segments = {}, bool finished = false) {
  RecordingManifest m;
  m.id = id;
  m.startedAt = at(startedAt);
  // The name is padded for one-digit indexes only: index 2 gives seg-002.m4a. Only the manifest
  // mentions these files; a test that needs them on disk writes them itself.
  for (auto [index, frames, done] : segments) m.segments.push_back({index, "seg-00" + std::to_string(index) + ".m4a", frames, done});
  if (finished) {
    m.finalFile = "recording.m4a";
    m.finishedAt = m.startedAt + std::chrono::minutes(1);
  }
  const fs::path dir = RecordingStore::sessionDirectory(id, true);
  RecordingStore::writeManifest(m, dir);
  return dir;
}

// Keeps the order of the sessions, so comparing the result also checks how the store sorted them.
std::vector<std::string> ids(const std::vector<RecordingStore::Session>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.manifest.id);
  return out;
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask keeps the set-id and sticky bits too, so a comparison with 0700 fails if one of them
  // is set. After a failed stat the result is 0.
  return st.st_mode & 07777;
}

TEST(RecordingStore, WithoutARootEverythingIsEmpty) {
  welm::test::TemporaryDataHome home;
  EXPECT_TRUE(RecordingStore::allSessions().empty());
  EXPECT_TRUE(RecordingStore::unfinishedSessions().empty());
  EXPECT_FALSE(RecordingStore::latestFinalFile().has_value());
  EXPECT_FALSE(fs::exists(RecordingStore::rootDirectory())) << "lookups create nothing";
}

TEST(RecordingStore, SessionFoldersArePrivateAndOnlyPlainIdsGetOne) {
  welm::test::TemporaryDataHome home;
  const fs::path dir = RecordingStore::sessionDirectory("20240305-090702-AB12", true);
  EXPECT_EQ(dir, home.path() / "Welm" / "recordings" / "20240305-090702-AB12");
  for (const auto& p : {home.path() / "Welm", RecordingStore::rootDirectory(), dir}) EXPECT_EQ(modeOf(p), 0700u) << p;
  // None of these is a plain folder name. Joined to the recordings root, "../victim" would land
  // beside it in Welm, which is the path checked after the loop.
  for (const char* bad : {"", ".", "..", "../victim", "a/b"}) {
    EXPECT_THROW(RecordingStore::sessionDirectory(bad, true), RecordingStore::RefusedError) << bad;
  }
  EXPECT_FALSE(fs::exists(home.path() / "Welm" / "victim"));
}

TEST(RecordingStore, ListsReadableSessionsNewestFirstAndSkipsEverythingElse) {
  welm::test::TemporaryDataHome home;
  makeSession("older", "2024-03-05T09:07:02Z");
  makeSession("newer", "2024-03-05T09:08:02Z");
  const fs::path root = RecordingStore::rootDirectory();
  writeFile(root / "stray-file", "{}");
  fs::create_directory(root / "no-manifest");
  // This start time carries half a second, and a session with such a manifest is expected to be
  // left out of the list.
  fs::create_directory(root / "fractional");
  writeFile(root / "fractional" / "manifest.json",
            R"({"id":"fractional","startedAt":"2024-03-05T09:07:02.5Z","sampleRate":48000,"channelCount":2})");
  fs::create_directory(root / "bad-json");
  writeFile(root / "bad-json" / "manifest.json", "{\"id\":");
  // A manifest copied from another session names that session, not this folder.
  fs::create_directory(root / "renamed");
  fs::copy_file(root / "older" / "manifest.json", root / "renamed" / "manifest.json");
  // A link to a session folder elsewhere is not followed.
  fs::create_directory(home.path() / "elsewhere");
  fs::create_directory_symlink(home.path() / "elsewhere", root / "linked");
  RecordingManifest linked;
  // The id matches the link's name, so the rule that a manifest must name its own folder does not
  // exclude this entry. Only the link itself can be the reason.
  linked.id = "linked";
  RecordingStore::writeManifest(linked, home.path() / "elsewhere");

  EXPECT_EQ(ids(RecordingStore::allSessions()), (std::vector<std::string>{"newer", "older"}));
}

TEST(RecordingStore, UnfinishedSessionsAreTheOnesThatNeedRecoveryAndAreNotBeingRecorded) {
  welm::test::TemporaryDataHome home;
  makeSession("finished", "2024-03-05T09:00:00Z", {{0, 100, true}}, true);
  // Without a finished segment there is nothing to recover, so this session is left out even
  // though it has no final file.
  makeSession("nothing-closed", "2024-03-05T09:01:00Z", {{0, 0, false}});
  makeSession("interrupted", "2024-03-05T09:02:00Z", {{0, 100, true}, {1, 0, false}});
  const fs::path busy = makeSession("recording-now", "2024-03-05T09:03:00Z", {{0, 100, true}, {1, 0, false}});
  EXPECT_EQ(ids(RecordingStore::unfinishedSessions()), (std::vector<std::string>{"recording-now", "interrupted"}));

  // flock takes the lock on the folder and keeps it while the shell waits for input. With --close
  // the shell does not inherit the lock, so it belongs to flock alone and ends when flock exits.
  auto holder = welm::test::ChildProcess::start(
      {"flock", "--exclusive", "--close", busy.string(), "sh", "-c", "echo locked; read line || true"});
  ASSERT_TRUE(holder.has_value());
  // The word is printed only after the lock is taken, so the query below cannot run too early.
  ASSERT_EQ(holder->readLine(std::chrono::seconds(5)), "locked");
  EXPECT_EQ(ids(RecordingStore::unfinishedSessions()), (std::vector<std::string>{"interrupted"}));
  EXPECT_EQ(ids(RecordingStore::allSessions()).size(), 4u) << "the full list still shows it";
  holder->closeInput();
  ASSERT_TRUE(holder->wait(std::chrono::seconds(5)).has_value());
}

TEST(RecordingStore, LatestFinalFileIsTheNewestThatStillExists) {
  welm::test::TemporaryDataHome home;
  const fs::path old = makeSession("old", "2024-03-05T09:00:00Z", {{0, 100, true}}, true);
  // Its manifest names a final file that is never written, so this newer session must be passed
  // over in favour of "old".
  const fs::path gone = makeSession("gone", "2024-03-05T09:01:00Z", {{0, 100, true}}, true);
  (void)gone;
  // A manifest naming any other final file is passed over.
  const fs::path odd = RecordingStore::sessionDirectory("odd", true);
  RecordingManifest m;
  m.id = "odd";
  m.startedAt = at("2024-03-05T09:02:00Z");
  // This session is the newest and its path leads to a file that does exist. Following it would
  // give a path through odd/.., which differs from the expected one when paths are compared, so
  // the test would notice.
  m.finalFile = "../old/recording.m4a";
  m.finishedAt = m.startedAt;
  RecordingStore::writeManifest(m, odd);
  writeFile(old / "recording.m4a", "audio");
  EXPECT_EQ(RecordingStore::latestFinalFile(), old / "recording.m4a");
}

TEST(RecordingStore, ReleaseRemovesExactlyThatSessionAndRefusesAnythingElse) {
  welm::test::TemporaryDataHome home;
  welm::test::LogCapture log;
  const auto storeLines = [&] { return log.lines().filter("co.quorvanelab.kvz.RecordingStore").size(); };
  const fs::path keep = makeSession("20240305-090000-AAAA", "2024-03-05T09:00:00Z");
  const fs::path drop = makeSession("20240305-090100-BBBB", "2024-03-05T09:01:00Z");
  // A file besides the manifest makes sure that release removes a folder with contents.
  writeFile(drop / "seg-000.m4a", "audio");
  const fs::path victim = home.path() / "Welm" / "victim";
  fs::create_directories(victim);
  writeFile(victim / "precious", "x");

  // Seen from the recordings root, this id points at the victim folder made above. The refusal
  // must leave that folder alone and log exactly one line.
  RecordingStore::release("../victim");
  EXPECT_TRUE(fs::exists(victim / "precious"));
  EXPECT_EQ(log.lines().filter("not releasing").size(), 1);

  // Counts only the store's own log lines, taken after the refusal above, so that the unknown id
  // is measured by itself.
  const auto before = storeLines();
  RecordingStore::release("20240305-235959-FFFF");
  EXPECT_EQ(storeLines(), before) << "an unknown id logs nothing";

  RecordingStore::release("20240305-090100-BBBB");
  EXPECT_FALSE(fs::exists(drop));
  EXPECT_TRUE(fs::exists(keep / "manifest.json"));
  EXPECT_TRUE(log.contains("released session 20240305-090100-BBBB"));
}

// A session interrupted after segments 0 and 1 were closed, with segment 2 still open: 0.5 s of
// 440 Hz, then 0.25 s of 1000 Hz, then the unfinished file.
struct Interrupted {
  static constexpr std::int64_t kFrames0 = 24000, kFrames1 = 12000;
  fs::path dir;
  RecordingStore::Session session;

  // Needs a data home without other unfinished sessions, since the first one listed is taken as
  // this one. The session comes from the store's own listing, just as it would be offered for
  // recovery.
  Interrupted() {
    dir = makeSession("20240305-090702-AB12", "2024-03-05T09:07:02Z",
                      {{0, kFrames0, true}, {1, kFrames1, true}, {2, 0, false}});
    welm::test::writeChannels(dir / "seg-000.m4a", {welm::test::tone(440, 0.25, kFrames0), welm::test::tone(440, 0.25, kFrames0)});
    welm::test::writeChannels(dir / "seg-001.m4a", {welm::test::tone(1000, 0.25, kFrames1), welm::test::tone(1000, 0.25, kFrames1)});
    writeFile(dir / "seg-002.m4a", "");  // an open segment is not a readable file yet
    session = RecordingStore::unfinishedSessions().at(0);
  }
  // Raw bytes rather than a decoded manifest, so a test can show that the file was not rewritten
  // at all.
  std::string manifestBytes() const {
    std::ifstream in(dir / "manifest.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(RecordingStore, RecoveryJoinsTheClosedRunAndMarksTheSessionFinished) {
  welm::test::TemporaryDataHome home;
  Interrupted s;
  const auto recording = RecordingStore::recover(s.session, 80000);

  EXPECT_EQ(recording.id, "20240305-090702-AB12");
  EXPECT_EQ(recording.fileURL, s.dir / "recording.m4a");
  // 24,000 and 12,000 frames at 48,000 per second make 0.75 s; the open segment adds nothing.
  EXPECT_DOUBLE_EQ(recording.duration, (Interrupted::kFrames0 + Interrupted::kFrames1) / 48000.0);
  EXPECT_EQ(recording.startedAt, at("2024-03-05T09:07:02Z"));
  EXPECT_TRUE(recording.recovered);
  EXPECT_EQ(recording.micSilenceSeconds, 0);
  EXPECT_EQ(recording.systemSilenceSeconds, 0);

  const auto channels = welm::test::readAllChannels(s.dir / "recording.m4a");
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].size(), static_cast<std::size_t>(Interrupted::kFrames0 + Interrupted::kFrames1));
  // Takes frames 26,048 up to 33,952 of the joined 36,000, staying 2,048 away from the seam and
  // from the end. Finding 1000 Hz there shows that segment 1 follows segment 0.
  const std::vector<float> second(channels[0].begin() + Interrupted::kFrames0 + 2048, channels[0].end() - 2048);
  EXPECT_NEAR(welm::test::measuredFrequency(second), 1000, 5);

  EXPECT_TRUE(fs::exists(s.dir / "seg-002.m4a"));
  const auto manifest = RecordingStore::allSessions().at(0).manifest;
  EXPECT_EQ(manifest.finalFile, "recording.m4a");
  EXPECT_TRUE(manifest.finishedAt.has_value());
  // The segment list stays as it was, including the entry for the segment that never closed.
  EXPECT_EQ(manifest.segments, s.session.manifest.segments);
  EXPECT_TRUE(RecordingStore::unfinishedSessions().empty());
}

TEST(RecordingStore, RecoveryWithAMissingSegmentJoinsNothing) {
  welm::test::TemporaryDataHome home;
  Interrupted s;
  // The manifest still lists this segment as finished, so recovery has to notice that the file
  // itself is gone.
  fs::remove(s.dir / "seg-001.m4a");
  const std::string before = s.manifestBytes();
  try {
    RecordingStore::recover(s.session, 80000);
    FAIL() << "recovered without seg-001.m4a";
  } catch (const kvz::CaptureError& e) {
    EXPECT_EQ(e, kvz::CaptureError::segmentMissing("seg-001.m4a"));
  }
  EXPECT_FALSE(fs::exists(s.dir / "recording.m4a"));
  EXPECT_EQ(s.manifestBytes(), before);
  EXPECT_EQ(RecordingStore::unfinishedSessions().size(), 1u) << "still offered for recovery";
}

TEST(RecordingStore, RecoveryRefusesWhatItCannotTrust) {
  welm::test::TemporaryDataHome home;
  Interrupted s;
  const std::string before = s.manifestBytes();
  // Each copy spoils one thing: the id, the folder, a segment name with a path in it, and a
  // segment name that is plain but belongs to another file. The last one does exist in the folder,
  // so being present is not enough to be accepted.
  auto renamed = s.session;
  renamed.manifest.id = "../20240305-090702-AB12";
  auto moved = s.session;
  moved.directory = s.dir.parent_path() / "other";
  auto pathInName = s.session;
  pathInName.manifest.segments[1].file = "../elsewhere/seg-001.m4a";
  auto wrongName = s.session;
  wrongName.manifest.segments[0].file = "manifest.json";
  for (const auto& bad : {renamed, moved, pathInName, wrongName}) {
    EXPECT_THROW(RecordingStore::recover(bad, 80000), RecordingStore::RefusedError) << bad.manifest.id;
  }
  EXPECT_FALSE(fs::exists(s.dir / "recording.m4a"));
  EXPECT_EQ(s.manifestBytes(), before);
}

TEST(RecordingStore, ASessionLockedByAnotherProcessIsNotRecovered) {
  welm::test::TemporaryDataHome home;
  Interrupted s;
  auto holder = welm::test::ChildProcess::start(
      {"flock", "--exclusive", "--close", s.dir.string(), "sh", "-c", "echo locked; read line || true"});
  ASSERT_TRUE(holder.has_value());
  ASSERT_EQ(holder->readLine(std::chrono::seconds(5)), "locked");
  EXPECT_THROW(RecordingStore::recover(s.session, 80000), RecordingStore::RefusedError);
  EXPECT_FALSE(fs::exists(s.dir / "recording.m4a"));
  holder->closeInput();
  // The lock is gone once flock has exited. Recovery of the same session then succeeds, which
  // shows that the lock was the only obstacle.
  ASSERT_TRUE(holder->wait(std::chrono::seconds(5)).has_value());
  EXPECT_NO_THROW(RecordingStore::recover(s.session, 80000));
}

TEST(RecordingStore, RecoveryWithoutAClosedSegmentIsNothingRecorded) {
  welm::test::TemporaryDataHome home;
  makeSession("20240305-100000-CCCC", "2024-03-05T10:00:00Z", {{0, 0, false}});
  // Built by hand because unfinishedSessions() leaves out a session with no closed segment.
  RecordingStore::Session session{RecordingStore::sessionDirectory("20240305-100000-CCCC", false),
                                  RecordingStore::allSessions().at(0).manifest};
  EXPECT_THROW(RecordingStore::recover(session, 80000), kvz::CaptureError);
}

}  // namespace
