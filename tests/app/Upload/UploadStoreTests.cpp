/*
 * Runs UploadStore against a real folder on disk and checks both what its calls return and which
 * files they leave behind. Each test starts with a TemporaryDataHome, which points XDG_DATA_HOME
 * at a fresh folder, so the store's static functions find their state there and one test can't see
 * another's files. Recordings built by recordingIn go in through enqueue and come out as a Result,
 * an audio copy with its manifest, and an entry in ledger.json. Other tests put files in place by
 * hand to show how the store treats leftovers, damage and names that point outside the folder. The
 * last two change the ledger from several threads and from a second process, which is this same
 * binary started again.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "ChildMode.h"
#include "LogCapture.h"
#include "Upload/UploadStore.h"
#include "UploadTestSupport.h"

using kvz::PendingUploadManifest;
using kvz::UploadLedger;
using welm::UploadStore;
using welm::test::TemporaryDataHome;
using welm::test::modeOf;
using welm::test::namesIn;
using welm::test::readAll;
using welm::test::recordingIn;
using welm::test::writeAll;
namespace fs = std::filesystem;

using Block = UploadLedger::EnqueueBlock;
using Result = UploadStore::EnqueueResult;

namespace {

// Keeps the meeting type and the fourth argument fixed, so a test states only the recording and,
// where it matters, the user and the meta text.
Result enqueue(const kvz::FinishedRecording& r, std::optional<std::string> user = "u-1",
               std::optional<std::string> meta = std::nullopt) {
  return UploadStore::enqueue(r, user, kvz::MeetingType::general, std::nullopt, meta);
}

// Sets only the name, source and createdAt; the other fields keep their defaults. The name has to
// follow the pending-<id>.m4a pattern, because the store matches a manifest's content against the
// name of the file it was read from.
PendingUploadManifest manifestFor(const std::string& id, double createdAt) {
  PendingUploadManifest m;
  m.fileName = "pending-" + id + ".m4a";
  m.source = "online";
  m.createdAt = createdAt;
  return m;
}

// Writes a manifest and, when asked, its audio file straight into the folder.
void plant(const TemporaryDataHome& home, const PendingUploadManifest& m, bool withAudio = true) {
  // A fresh home has no upload folder yet. An ofstream doesn't create folders and writeAll checks
  // no error, so without this call the files would silently not be written.
  fs::create_directories(home.uploads());
  writeAll(home.uploads() / (m.fileName + ".json"), m.serialize());
  if (withAudio) writeAll(home.uploads() / m.fileName, "a");
}

TEST(UploadStore, EnqueueCopiesTheAudioAndWritesManifestAndLedger) {
  TemporaryDataHome home;
  const auto recording = recordingIn(home, "20240501-101500-AB12", 90, "the joined audio");
  const Result result = enqueue(recording, "u-1", R"({"callId":"c1"})");
  // ASSERT rather than EXPECT, because the manifest is dereferenced just below and belongs to a
  // queued result.
  ASSERT_EQ(result.kind(), Result::Kind::queued);

  const std::string fileName = "pending-20240501-101500-AB12.m4a";
  const PendingUploadManifest& m = *result.manifest();
  EXPECT_EQ(m.fileName, fileName);
  // 90 s / 60 = 1.5 min, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(m.durationMin, 1.5);
  EXPECT_EQ(m.capturedMin, 1.5);
  EXPECT_EQ(m.source, "online");
  // recordingIn starts its recordings at 1714558500250 ms since the epoch; the manifest holds
  // seconds and keeps the fraction, hence .25.
  EXPECT_DOUBLE_EQ(m.createdAt, 1714558500.25);
  EXPECT_EQ(m.meetingType, "general");
  EXPECT_EQ(m.userId, "u-1");
  EXPECT_FALSE(m.uploadDone);
  EXPECT_EQ(m.recordingId, std::nullopt);
  EXPECT_EQ(m.lostSegments, std::nullopt);
  EXPECT_EQ(m.lastFailure, std::nullopt);
  EXPECT_EQ(m.context, std::nullopt);
  EXPECT_EQ(m.meetingMeta, R"({"callId":"c1"})");

  const fs::path dir = home.uploads();
  EXPECT_EQ(readAll(dir / fileName), "the joined audio");
  // Compares the decoded manifest, not its bytes, so the order of keys and the spacing in the file
  // are free to change.
  EXPECT_EQ(PendingUploadManifest::decodeText(readAll(dir / (fileName + ".json"))), m);
  // Only the owner may enter the folder or read the files. modeOf masks with 07777, so a stray
  // setuid or sticky bit would fail the check too.
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir / fileName), 0600u);
  EXPECT_EQ(modeOf(dir / (fileName + ".json")), 0600u);
  EXPECT_EQ(modeOf(dir / "ledger.json"), 0600u);
  EXPECT_EQ(UploadStore::ledger().fileName("20240501-101500-AB12"), fileName);
  // The exact set matters: the lock file stays after the call, and no temporary file does.
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{fileName, fileName + ".json", "ledger.json", "ledger.lock"}));
  // The original stays where it was: only acceptance by the backend releases the session.
  EXPECT_TRUE(fs::exists(recording.fileURL));

  // The second call passes no meta, yet the listing below still holds the first manifest with its
  // meta. A duplicate is refused before anything stored is touched, and the result names the file
  // already queued.
  EXPECT_EQ(enqueue(recording), Result::duplicate(Block::alreadyQueued(fileName)));
  EXPECT_EQ(UploadStore::pending(), std::vector<PendingUploadManifest>{m});
}

TEST(UploadStore, DurationBecomesMinutesNeverNegative) {
  TemporaryDataHome home;
  // Negative, NaN and infinite durations become 0 instead of reaching the manifest; 7200 s gives
  // 120 min.
  const std::pair<double, double> cases[] = {
      {90, 1.5}, {0, 0}, {-5, 0}, {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}, {7200, 120}};
  int n = 0;
  for (const auto& [seconds, minutes] : cases) {
    SCOPED_TRACE(seconds);
    // A new id for every round, because a repeated one would be refused as a duplicate and the
    // duration would never be looked at.
    const Result result = enqueue(recordingIn(home, "id-" + std::to_string(n++), seconds));
    ASSERT_EQ(result.kind(), Result::Kind::queued);
    EXPECT_EQ(result.manifest()->durationMin, minutes);
    EXPECT_EQ(result.manifest()->capturedMin, minutes);
  }
}

TEST(UploadStore, LedgerEntriesBlockASecondEnqueue) {
  TemporaryDataHome home;
  const auto admitted = recordingIn(home, "A");
  // Admission is recorded without an enqueue before it, so from here on the ledger alone can block
  // this recording.
  UploadStore::markAdmitted("A", "rec-42");
  const auto before = namesIn(home.uploads());
  // Created after the setup, so the exact list of lines checked below covers just the calls that
  // follow.
  welm::test::LogCapture log;
  EXPECT_EQ(enqueue(admitted), Result::duplicate(Block::alreadyAdmitted("rec-42")));
  EXPECT_EQ(namesIn(home.uploads()), before);

  // A stale queued entry blocks even though its files are gone, until it is forgotten.
  const auto stale = recordingIn(home, "B");
  // Puts in the ledger entry alone, with no audio or manifest behind it.
  UploadStore::updateLedger([](UploadLedger& l) { l.markQueued("B", "pending-B.m4a"); });
  EXPECT_EQ(enqueue(stale), Result::duplicate(Block::alreadyQueued("pending-B.m4a")));
  EXPECT_FALSE(fs::exists(home.uploads() / "pending-B.m4a"));
  UploadStore::forget("B");
  EXPECT_EQ(enqueue(stale).kind(), Result::Kind::queued);
  // The list is compared whole and in order, so it also shows that forget and updateLedger add no
  // line under this capture.
  EXPECT_EQ(log.lines(), (QStringList{
                             R"(co.quorvanelab.kvz.UploadStore: skip enqueue A: already alreadyAdmitted(recordingId: "rec-42"))",
                             R"(co.quorvanelab.kvz.UploadStore: skip enqueue B: already alreadyQueued(fileName: "pending-B.m4a"))",
                             // The duration in seconds, not minutes.
                             "co.quorvanelab.kvz.UploadStore: queued pending-B.m4a (90.000000s, recovered=false)",
                         }));

  // forget keeps the admitted entry.
  UploadStore::forget("A");
  EXPECT_EQ(enqueue(admitted), Result::duplicate(Block::alreadyAdmitted("rec-42")));
}

TEST(UploadStore, LeftoverCopyWithoutReadableManifestIsReplaced) {
  TemporaryDataHome home;
  fs::create_directories(home.uploads());
  writeAll(home.uploads() / "pending-C.m4a", "half a copy");
  // The ledger says nothing about C here, so the decision falls to the files. A manifest that
  // can't be parsed doesn't count as a queued upload, and the half copy may be overwritten.
  writeAll(home.uploads() / "pending-C.m4a.json", "{not json");
  const Result result = enqueue(recordingIn(home, "C", 60, "whole recording"));
  ASSERT_EQ(result.kind(), Result::Kind::queued);
  EXPECT_EQ(readAll(home.uploads() / "pending-C.m4a"), "whole recording");
  EXPECT_EQ(UploadStore::manifest("pending-C.m4a"), *result.manifest());
  EXPECT_EQ(UploadStore::ledger().fileName("C"), "pending-C.m4a");

  // Copy and readable manifest without a ledger entry (its write had failed): a duplicate.
  UploadStore::forget("C");
  // The readable manifest is enough to block the recording, and the block names its file although
  // the ledger entry is gone.
  EXPECT_EQ(enqueue(recordingIn(home, "C")), Result::duplicate(Block::alreadyQueued("pending-C.m4a")));
}

TEST(UploadStore, FailuresReportAMessageAndLeaveTheLedgerAlone) {
  TemporaryDataHome home;
  auto missing = recordingIn(home, "D");
  // The recording still names this path, so enqueue gets as far as the copy and fails there.
  fs::remove(missing.fileURL);
  const Result noSource = enqueue(missing);
  ASSERT_EQ(noSource.kind(), Result::Kind::failed);
  // The system's English message stays in the log.
  EXPECT_EQ(*noSource.message(), UploadStore::kCopyFailedMessage);

  // A folder where the manifest should go makes the manifest write fail.
  fs::create_directories(home.uploads() / "pending-E.m4a.json");
  const Result noManifest = enqueue(recordingIn(home, "E"));
  EXPECT_EQ(noManifest, Result::failed("업로드 목록을 저장하지 못했어요."));
  // Neither half of the pair may stay after a failed manifest write: audio left alone would take
  // up space without ever being listed.
  EXPECT_FALSE(fs::exists(home.uploads() / "pending-E.m4a"));

  // Equal to a newly built ledger, so neither D nor E was marked as queued. An entry left here
  // would block the retry as a duplicate.
  EXPECT_EQ(UploadStore::ledger(), UploadLedger());
}

TEST(UploadStore, UnsafeRecordingIdsAreRefused) {
  TemporaryDataHome home;
  // The id becomes part of a file name, so a slash in it would lead into another folder. Empty and
  // dot-only ids are refused as well.
  for (const char* id : {"..", ".", "", "a/b", "../../escape"}) {
    SCOPED_TRACE(id);
    // Built under a plain id and renamed afterwards; recordingIn makes a folder from the id and
    // would otherwise create one outside its recordings folder itself.
    kvz::FinishedRecording r = recordingIn(home, "source");
    r.id = id;
    EXPECT_EQ(enqueue(r).kind(), Result::Kind::failed);
  }
  EXPECT_EQ(UploadStore::ledger(), UploadLedger());
  EXPECT_TRUE(UploadStore::pending().empty());
}

TEST(UploadStore, ListingDropsOrphanedManifestsAndSkipsUnreadableOnes) {
  TemporaryDataHome home;
  // Planted with the later start time first, so the expected order of early (100) before late
  // (300) has to come from sorting by createdAt.
  plant(home, manifestFor("late", 300));
  plant(home, manifestFor("early", 100));
  plant(home, manifestFor("orphan", 200), /*withAudio=*/false);
  // Valid JSON that lacks fields a manifest needs, so it parses as JSON but doesn't decode as a
  // manifest.
  writeAll(home.uploads() / "pending-broken.m4a.json", R"({"fileName":"pending-broken.m4a"})");
  writeAll(home.uploads() / "pending-broken.m4a", "a");
  // Only lostSegments is wrong here, a fraction where a whole count belongs. If it were accepted,
  // createdAt 1 would put this entry first in the list.
  writeAll(home.uploads() / "pending-frac.m4a.json",
           R"({"fileName":"pending-frac.m4a","durationMin":1,"source":"online","createdAt":1,"lostSegments":0.5})");
  writeAll(home.uploads() / "pending-frac.m4a", "a");
  // The ledger ends in .json too, so the listing can't go by the extension alone.
  writeAll(home.uploads() / "ledger.json", R"({"admitted":{},"queued":{}})");
  writeAll(home.uploads() / "notes.txt", "x");

  std::vector<std::string> names;
  for (const auto& m : UploadStore::pending()) names.push_back(m.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"pending-early.m4a", "pending-late.m4a"}));
  // Listing also changes the folder: a readable manifest without audio is deleted, while the two
  // that can't be decoded stay, together with their audio.
  EXPECT_FALSE(fs::exists(home.uploads() / "pending-orphan.m4a.json"));
  EXPECT_TRUE(fs::exists(home.uploads() / "pending-broken.m4a.json"));
  EXPECT_TRUE(fs::exists(home.uploads() / "pending-frac.m4a.json"));
}

TEST(UploadStore, EqualStartTimesKeepTheFolderOrder) {
  TemporaryDataHome home;
  // The same createdAt for all five, so the sort has nothing to go by and must leave them as they
  // were found.
  for (const char* id : {"p", "q", "r", "s", "t"}) plant(home, manifestFor(id, 500));
  std::vector<std::string> folderOrder;
  // The order of a directory_iterator is unspecified, so the expected order is read from the
  // folder itself instead of being assumed to be alphabetical.
  for (const auto& entry : fs::directory_iterator(home.uploads())) {
    const std::string name = entry.path().filename().string();
    // Cuts the five characters of ".json": "pending-p.m4a.json" becomes "pending-p.m4a", the form
    // the manifest uses.
    if (name.ends_with(".json")) folderOrder.push_back(name.substr(0, name.size() - 5));
  }
  std::vector<std::string> listed;
  for (const auto& m : UploadStore::pending()) listed.push_back(m.fileName);
  EXPECT_EQ(listed, folderOrder);
}

TEST(UploadStore, ManifestContentNeverReachesOutsideTheFolder) {
  TemporaryDataHome home;
  // The upload folder is Welm/uploads under the home, so "../../victim.m4a" seen from there is
  // exactly this file.
  const fs::path victim = home.path() / "victim.m4a";
  writeAll(victim, "precious");
  const fs::path victimManifest = home.path() / "victim.m4a.json";
  // The outside manifest is well formed, so a lookup that followed the path would find a complete
  // pair and the test would notice.
  writeAll(victimManifest, manifestFor("x", 1).serialize());

  struct Case {
    std::string ownName;
    std::string fileName;
    bool pendingName;  // a well-formed pending-upload name, only not this manifest's own
  };
  const Case cases[] = {
      {"pending-t1.m4a.json", "../../victim.m4a", false},
      {"pending-t2.m4a.json", victim.string(), false},
      {"pending-t3.m4a.json", "pending-../../../victim.m4a", false},
      {"pending-t4.m4a.json", "pending-ok.m4a", true},
      {"odd.json", "pending-odd.m4a", true},
  };
  fs::create_directories(home.uploads());
  // With this audio in place, the fourth manifest can be turned down only because it names a file
  // other than its own, not because the audio is missing.
  writeAll(home.uploads() / "pending-ok.m4a", "a");
  for (const auto& c : cases) {
    PendingUploadManifest m = manifestFor("x", 1);
    m.fileName = c.fileName;
    writeAll(home.uploads() / c.ownName, m.serialize());
  }
  EXPECT_TRUE(UploadStore::pending().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownName);
    // A manifest with a name that doesn't fit is skipped, not treated as an orphan, so the listing
    // above must not have deleted it.
    EXPECT_TRUE(fs::exists(home.uploads() / c.ownName));
    // The calls below would be legitimate for these names. remove would delete pending-ok.m4a,
    // which is still needed after the loop.
    if (c.pendingName) continue;
    EXPECT_EQ(UploadStore::audioFile(c.fileName), std::nullopt);
    EXPECT_EQ(UploadStore::manifest(c.fileName), std::nullopt);
    PendingUploadManifest m = manifestFor("x", 1);
    m.fileName = c.fileName;
    EXPECT_FALSE(UploadStore::save(m));
    // remove reports nothing here, so the unchanged victim files checked after the loop are the
    // evidence.
    UploadStore::remove(c.fileName);
  }
  EXPECT_EQ(readAll(victim), "precious");
  EXPECT_EQ(readAll(victimManifest), manifestFor("x", 1).serialize());
  EXPECT_TRUE(fs::exists(home.uploads() / "pending-ok.m4a"));
  EXPECT_EQ(UploadStore::audioFile("pending-ok.m4a"), home.uploads() / "pending-ok.m4a");

  // A symlinked "audio file" is not a pending upload's audio.
  fs::create_symlink(victim, home.uploads() / "pending-link.m4a");
  plant(home, manifestFor("link", 1), /*withAudio=*/false);
  EXPECT_EQ(UploadStore::audioFile("pending-link.m4a"), std::nullopt);
  EXPECT_TRUE(UploadStore::pending().empty());
  EXPECT_EQ(readAll(victim), "precious");
}

TEST(UploadStore, SaveAndRemoveWorkOnTheNamedPair) {
  TemporaryDataHome home;
  const Result queued = enqueue(recordingIn(home, "F"));
  ASSERT_EQ(queued.kind(), Result::Kind::queued);
  PendingUploadManifest m = *queued.manifest();
  m.recordingId = "rec-1";
  m.lastFailure = "retryable";
  EXPECT_TRUE(UploadStore::save(m));
  EXPECT_EQ(UploadStore::manifest("pending-F.m4a"), m);
  // JSON has no number for NaN, so the manifest can't be written. save returns false, and the
  // version stored before, with rec-1, must still be readable.
  m.durationMin = std::nan("");
  EXPECT_FALSE(UploadStore::save(m));
  EXPECT_EQ(UploadStore::manifest("pending-F.m4a")->recordingId, "rec-1");
  // No temporary file is left behind, so no listing can take one for a manifest.
  for (const auto& name : namesIn(home.uploads())) EXPECT_FALSE(name.starts_with(".")) << name;

  UploadStore::remove("pending-F.m4a");
  EXPECT_FALSE(fs::exists(home.uploads() / "pending-F.m4a"));
  EXPECT_FALSE(fs::exists(home.uploads() / "pending-F.m4a.json"));
  UploadStore::remove("pending-F.m4a");  // already gone: nothing happens
}

TEST(UploadStore, LedgerReadsDamagedFilesAsEmptyAndRewritesThem) {
  TemporaryDataHome home;
  // Missing file: a change creates it.
  EXPECT_EQ(UploadStore::ledger(), UploadLedger());
  UploadStore::markAdmitted("a", "r-a");
  EXPECT_EQ(kvz::Json::parse(readAll(home.uploads() / "ledger.json")),
            kvz::Json::parse(R"({"admitted":{"a":"r-a"},"queued":{}})"));

  struct Case {
    const char* name;
    const char* bytes;
  };
  // One bad part discards the whole ledger: the first case holds a proper admitted entry for x but
  // no queued map, and x isn't rescued.
  const Case cases[] = {
      {"only admitted", R"({"admitted":{"x":"r-x"}})"},
      {"number value", R"({"admitted":{},"queued":{"x":5}})"},
      {"not JSON", "garbage"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(home.uploads() / "ledger.json", c.bytes);
    EXPECT_EQ(UploadStore::ledger(), UploadLedger());
    UploadStore::updateLedger([](UploadLedger& l) { l.markQueued("n", "pending-n.m4a"); });
    // Exactly one entry is expected, so the change started from an empty ledger and replaced the
    // damaged file completely.
    EXPECT_EQ(kvz::Json::parse(readAll(home.uploads() / "ledger.json")),
              kvz::Json::parse(R"({"admitted":{},"queued":{"n":"pending-n.m4a"}})"));
  }

  // markQueued of an admitted id changes nothing, but the file is still written.
  UploadStore::markAdmitted("n", "r-n");
  fs::remove(home.uploads() / "ledger.json");
  // The unknown key "extra" serves as a marker: it disappears only if the file is written again,
  // even though markQueued leaves the entries as they are.
  writeAll(home.uploads() / "ledger.json", R"({"admitted":{"n":"r-n"},"queued":{},"extra":1})");
  UploadStore::updateLedger([](UploadLedger& l) { l.markQueued("n", "pending-n.m4a"); });
  EXPECT_EQ(kvz::Json::parse(readAll(home.uploads() / "ledger.json")),
            kvz::Json::parse(R"({"admitted":{"n":"r-n"},"queued":{}})"));
}

TEST(UploadStore, ConcurrentLedgerChangesLoseNothing) {
  TemporaryDataHome home;
  constexpr int kThreads = 4;
  constexpr int kChanges = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run. It makes
    // the ids distinct, from 0-0 to 3-14.
    threads.emplace_back([t] {
      for (int i = 0; i < kChanges; ++i) {
        UploadStore::markAdmitted(std::to_string(t) + "-" + std::to_string(i), "r");
      }
    });
  }
  // The threads must end before the ledger is read and before home restores the environment
  // variable they depend on.
  for (auto& thread : threads) thread.join();
  // 4 × 15 = 60 entries. Each change reads, modifies and rewrites the whole file, so two
  // overlapping ones would drop an entry and leave fewer.
  EXPECT_EQ(UploadStore::ledger().admitted.size(), std::size_t(kThreads * kChanges));
}

// The child: one ledger change in the upload folder of its XDG_DATA_HOME.
WELM_CHILD_MODE(ledger_marker) {
  // A separate exit code for wrong arguments; the parent expects 0 and would show the difference.
  if (args.size() != 1) return 2;
  UploadStore::markAdmitted(args[0], "from-child");
  return 0;
}

TEST(UploadStore, AnotherProcessWaitsForTheLedgerLock) {
  TemporaryDataHome home;
  // Lives outside the callback, because the child is started while the ledger is locked but can
  // finish only after updateLedger has returned.
  QProcess child;
  UploadStore::updateLedger([&child](UploadLedger& ledger) {
    QStringList args;
    for (const auto& a : welm::test::childModeArguments("ledger_marker", {"child"})) args << QString::fromStdString(a);
    // On Linux this path is the running binary itself. The child inherits the environment, and
    // with it the XDG_DATA_HOME set by home, so both use one ledger.
    child.start(QStringLiteral("/proc/self/exe"), args);
    // A failed ASSERT leaves only this lambda, not the test; the checks after updateLedger still
    // run.
    ASSERT_TRUE(child.waitForStarted(30000));
    // Without the file lock the child would write its change now and this one would overwrite it.
    EXPECT_FALSE(child.waitForFinished(500));
    ledger.markAdmitted("parent", "from-parent");
  });
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitCode(), 0);
  // Both entries are there only if the child read the ledger after the parent had written its own
  // change.
  const UploadLedger ledger = UploadStore::ledger();
  EXPECT_EQ(ledger.recordingId("parent"), "from-parent");
  EXPECT_EQ(ledger.recordingId("child"), "from-child");
}

}  // namespace
