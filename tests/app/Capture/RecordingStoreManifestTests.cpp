/*
 * Exercises how RecordingStore writes a session's manifest.json: a reader must find either the
 * previous complete version or the new one, whatever happens during the write. Each test builds
 * numbered manifests, writes them into a temporary folder and compares what is on disk with the
 * same number built again. The early tests cover replacement, leftovers and failures inside one
 * process. The last one starts this same executable as a child that rewrites the manifest without
 * pause, kills it, and checks the file that remains.
 */
#include <chrono>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <thread>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Capture/RecordingStore.h"
#include "ChildMode.h"
#include "KVZCore/Text/InternetDate.h"

extern char** environ;

using kvz::RecordingManifest;
using welm::RecordingStore;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Version k of a manifest. Lengths vary with k, so a file mixed from two versions cannot pass
// for either.
RecordingManifest version(std::int64_t k) {
  RecordingManifest m;
  m.id = "20240305-090702-AB12";
  m.startedAt = *kvz::internet_date::parse("2024-03-05T09:07:02Z");
  // The segment count runs from 1 to 37 and the final file appears for multiples of 3. For
  // example, k = 1,000,000,000 leaves remainder 1 for both 37 and 3, so it gets two segments and
  // no final file.
  for (std::int64_t i = 0; i < k % 37 + 1; ++i) m.segments.push_back({i, "seg-" + std::to_string(i), k + i, i % 2 == 0});
  if (k % 3 == 0) m.finalFile = "recording.m4a";
  m.silenceFramesByChannel = {k, 2 * k};
  return m;
}

// Reads back the k that version() stored as the first silence count, so a decoded file can be
// compared in full with version(k).
std::int64_t versionOf(const RecordingManifest& m) { return m.silenceFramesByChannel.at(0); }

// Returns 0 when the file cannot be read by stat. A changed inode shows that the manifest was
// replaced by another file rather than rewritten in place.
ino_t inodeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct SessionDir {
  QTemporaryDir temp;
  fs::path path() const { return temp.path().toStdString(); }
  fs::path manifest() const { return path() / "manifest.json"; }
  fs::path tempFile() const { return path() / "manifest.json.tmp"; }
};

TEST(RecordingStoreManifest, FirstWriteCreatesLaterWritesReplace) {
  SessionDir dir;
  RecordingStore::writeManifest(version(1), dir.path());
  EXPECT_EQ(readAll(dir.manifest()), RecordingManifest::encodeJSON(version(1)));
  RecordingStore::writeManifest(version(2), dir.path());
  EXPECT_EQ(RecordingManifest::decodeJSON(readAll(dir.manifest())), version(2));
  EXPECT_FALSE(fs::exists(dir.tempFile()));
  // The manifest must be the folder's only entry, so a temporary file under some other name would
  // be caught as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  struct stat st {};
  ASSERT_EQ(::stat(dir.manifest().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RecordingStoreManifest, LeftoverTemporaryFromACrashIsReplaced) {
  SessionDir dir;
  std::ofstream(dir.tempFile()) << "{\"id\": \"torn";
  RecordingStore::writeManifest(version(3), dir.path());
  EXPECT_EQ(RecordingManifest::decodeJSON(readAll(dir.manifest())), version(3));
  EXPECT_FALSE(fs::exists(dir.tempFile()));
}

TEST(RecordingStoreManifest, NonFiniteNumberFailsAndKeepsThePreviousFile) {
  SessionDir dir;
  RecordingStore::writeManifest(version(4), dir.path());
  const std::string before = readAll(dir.manifest());
  // JSON has no form for NaN or infinity, so encoding throws. The earlier file must keep its exact
  // bytes, and no temporary file may be left.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    RecordingManifest m = version(5);
    m.sampleRate = bad;
    EXPECT_THROW(RecordingStore::writeManifest(m, dir.path()), kvz::JsonEncodeError);
    EXPECT_EQ(readAll(dir.manifest()), before);
    EXPECT_FALSE(fs::exists(dir.tempFile()));
  }
}

TEST(RecordingStoreManifest, WriteFailuresReachTheCallerAndKeepThePreviousFile) {
  SessionDir dir;
  EXPECT_THROW(RecordingStore::writeManifest(version(1), dir.path() / "missing"), RecordingStore::WriteError);

  RecordingStore::writeManifest(version(6), dir.path());
  const std::string before = readAll(dir.manifest());
  fs::create_directory(dir.tempFile());  // the temporary name cannot be opened as a file
  try {
    RecordingStore::writeManifest(version(7), dir.path());
    ADD_FAILURE() << "write reported success";
  } catch (const RecordingStore::WriteError& e) {
    EXPECT_NE(std::string(e.what()).find("manifest"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readAll(dir.manifest()), before);
}

// The child: rewrites the manifest of argument 0 forever, versions from argument 1 upward.
WELM_CHILD_MODE(manifest_rewriter) {
  // Exit status 2 reports a wrong argument count. The loop has no exit of its own, so the child
  // normally ends only by a signal.
  if (args.size() != 2) return 2;
  for (std::int64_t k = std::stoll(args[1]);; ++k) RecordingStore::writeManifest(version(k), args[0]);
}

pid_t startRewriter(const fs::path& dir, std::int64_t firstVersion) {
  const auto args = welm::test::childModeArguments("manifest_rewriter", {dir.string(), std::to_string(firstVersion)});
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  // argv holds bare pointers into exe and args, so both must outlive the spawn call. The closing
  // null pointer is required by posix_spawn.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

TEST(RecordingStoreManifest, SurvivesSigkillAtRandomMoments) {
  SessionDir dir;
  RecordingStore::writeManifest(version(0), dir.path());
  std::int64_t lastSeen = 0;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicros(0, 4000);

  constexpr int kRounds = 40;
  constexpr std::int64_t kVersionsPerRound = 1'000'000'000;
  int killedMidRun = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const ino_t before = inodeOf(dir.manifest());
    // Each round owns its own range of versions: round 3 starts at 3,000,000,000 and stays below
    // 4,000,000,000. The number found therefore tells which round wrote the file.
    const std::int64_t first = round * kVersionsPerRound;
    const pid_t pid = startRewriter(dir.path(), first);
    ASSERT_GT(pid, 0);
    // Let it replace the file at least once, then kill it somewhere in its loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inodeOf(dir.manifest()) == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Up to 4 ms of extra delay spreads the kills over different points of the write.
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the child's end ensures that nobody is still writing when the file is read
    // below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rewriter ended on its own with status " << status;
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    const std::string bytes = readAll(dir.manifest());
    RecordingManifest found;
    ASSERT_NO_THROW(found = RecordingManifest::decodeJSON(bytes)) << bytes;
    const std::int64_t k = versionOf(found);
    EXPECT_TRUE(k == lastSeen || (k >= first && k < first + kVersionsPerRound)) << "version " << k;
    EXPECT_EQ(found, version(k));
    EXPECT_EQ(bytes, RecordingManifest::encodeJSON(version(k)));
    if (k != lastSeen) ++killedMidRun;
    lastSeen = k;
  }
  // The check inside the loop also accepts the version of the round before. This count demands
  // that every round left a new one, so the test cannot pass with children that never wrote.
  EXPECT_EQ(killedMidRun, kRounds);
}

}  // namespace
