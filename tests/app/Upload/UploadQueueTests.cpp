// The upload queue's passes against the stand-in backend: which items a pass takes and in which
// order, the attempts and waits, what a failure leaves behind, the retry timer, the network path
// and stopping.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "KVZCore/Upload/PendingUploadPolicy.h"
#include "UploadQueueFixture.h"

namespace {

using namespace std::chrono_literals;
using welm::UploadStore;
using welm::standin::StandinReply;
using Manifest = kvz::PendingUploadManifest;
using Report = welm::test::FailedReport;
namespace fs = std::filesystem;
namespace routes = welm::standin::routes;
using Sleeps = std::vector<std::chrono::milliseconds>;

// Builds the JSON error body by plain joining, so errorReply(500, "internal") answers 500 with
// {"error":"internal"}. The code is not escaped and must hold no quotes or backslashes. The same
// code comes back as the message in a FailedReport.
StandinReply errorReply(int status, const char* code) {
  return StandinReply::answer(status, std::string(R"({"error":")") + code + R"("})");
}

// Adds to the fixture a way to write queue items directly, with a chosen age, owner and earlier
// failure, which enqueue() cannot set freely. The other helpers read back what a pass did from the
// request log, the admitted list, the stored manifests and the running signal.
class UploadQueueTest : public welm::test::UploadQueueFixture {
 protected:
  // A manifest and its audio written straight into the upload folder.
  std::string plant(const std::string& localId, double createdAt, std::optional<std::string> owner,
                    std::optional<std::string> lastFailure = std::nullopt) {
    Manifest m;
    m.fileName = kvz::UploadQueueNaming::fileName(localId);
    m.durationMin = 1;
    m.source = "online";
    m.createdAt = createdAt;
    m.userId = std::move(owner);
    m.lastFailure = std::move(lastFailure);
    welm::test::writeAll(UploadStore::directory() / m.fileName, "audio of " + localId);
    EXPECT_TRUE(UploadStore::save(m));
    // The ledger entry ties the local id to the file name. Without it, the check that an expired
    // item has left the ledger would pass even if nothing had been removed.
    UploadStore::updateLedger([&](kvz::UploadLedger& ledger) { ledger.markQueued(localId, m.fileName); });
    return m.fileName;
  }
  // Counts attempts rather than items: one item that fails three times on its create request adds
  // three. The count starts again after server.clearLog().
  std::size_t creates() const { return server.requests(routes::kCreateRecording).size(); }
  std::vector<std::string> admittedFiles() const {
    std::vector<std::string> out;
    for (const auto& [fileName, id] : admitted) out.push_back(fileName);
    return out;
  }
  // A missing manifest and a manifest without a failure both give nullopt, so a test that needs
  // the item to be still there has to check hasFiles() as well.
  std::optional<std::string> lastFailureOf(const std::string& fileName) const {
    const auto m = UploadStore::manifest(fileName);
    return m ? m->lastFailure : std::nullopt;
  }
  // Starts a fresh count of changes to running, which runnerStarts() then reads. It attaches to
  // the current queue, so call it after any makeQueue() and before the first kick that should
  // count. The return value is always 0 and is not the count.
  int countRunnerStarts() {
    auto starts = std::make_shared<int>(0);
    // The lambda holds its own share of the counter, so it never depends on the test object's
    // member. With the queue as the context object, the connection ends when the queue is
    // destroyed. Only changes to true add one.
    QObject::connect(queue.get(), &welm::UploadQueue::runningChanged, queue.get(),
                     [starts](bool running) { *starts += running ? 1 : 0; });
    starts_ = starts;
    return 0;
  }
  int runnerStarts() const { return starts_ ? *starts_ : 0; }

 private:
  std::shared_ptr<int> starts_;
};

// Each enqueue() gives its recording a start time one second after the one before, so the expected
// order is the order of the calls.
TEST_F(UploadQueueTest, PassUploadsEveryDueItemOldestFirstAndReportsIt) {
  const std::string first = enqueue("20240501-100000-AAAA", "first");
  const std::string second = enqueue("20240501-100000-BBBB", "second");
  ASSERT_TRUE(kickAndWait());
  EXPECT_EQ(started, (std::vector<std::string>{first, second}));
  EXPECT_EQ(admittedFiles(), (std::vector<std::string>{first, second}));
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(queue->items().empty());
  EXPECT_EQ(queue->uploadingFile(), std::nullopt);
  EXPECT_FALSE(queue->isRetryArmed());
  // No attempt failed and nothing is left to retry, so the queue never asked for a sleep.
  EXPECT_TRUE(sleeps().empty());
  EXPECT_FALSE(fs::exists(sessionOf("20240501-100000-AAAA")));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  // admitted[1].second is the recording id of the second item. The two payloads differ in length,
  // 5 and 6 bytes, so audio sent under the wrong recording would show here.
  EXPECT_EQ(server.model().recording(admitted[1].second)->uploadedBytes, std::string("second").size());
}

TEST_F(UploadQueueTest, WithoutTokenAPassOnlyRefreshes) {
  enqueue("20240501-100000-CCCC");
  // The list is filled first, so that finding it empty after the pass shows that the pass itself
  // cleared it.
  queue->refresh();
  ASSERT_EQ(queue->items().size(), 1u);
  client->signOut();
  ASSERT_TRUE(kickAndWait());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(queue->items().empty());
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(queue->isRunning());
  EXPECT_FALSE(queue->isRetryArmed());
}

TEST_F(UploadQueueTest, ItemsShowOnlyTheSignedInAccountsUploads) {
  const double now = static_cast<double>(std::time(nullptr));
  const std::string mine = plant("20240501-100000-M001", now - 10, userId);
  const std::string ownerless = plant("20240501-100000-M002", now - 5, std::nullopt);
  // The newest of the three belongs to another account and must be missing from the list, while
  // the item with no owner is shown alongside the user's own.
  plant("20240501-100000-M003", now - 1, "someone-else");
  queue->refresh();
  std::vector<std::string> shown;
  for (const auto& m : queue->items()) shown.push_back(m.fileName);
  EXPECT_EQ(shown, (std::vector<std::string>{mine, ownerless}));
}

TEST_F(UploadQueueTest, AnotherAccountsOldUploadsExpireQuietly) {
  const double now = static_cast<double>(std::time(nullptr));
  // Creation times are in seconds, so this item is one minute past the age limit, and the next one
  // is only a minute old and must survive.
  const std::string old = plant("20240501-100000-OLD1", now - kvz::PendingUploadPolicy::maxAge - 60, "someone-else");
  const std::string recent = plant("20240501-100000-NEW1", now - 60, "someone-else");
  ASSERT_TRUE(kickAndWait());
  EXPECT_FALSE(hasFiles(old));
  EXPECT_EQ(UploadStore::ledger().fileName("20240501-100000-OLD1"), std::nullopt);
  EXPECT_TRUE(hasFiles(recent));
  EXPECT_TRUE(server.requests().empty());
  // Expiry removes the files and the ledger entry without calling any of the callbacks.
  EXPECT_TRUE(started.empty() && failed.empty() && admitted.empty());
}

TEST_F(UploadQueueTest, RetryableFailureIsTriedThreeTimesThenEndsThePassAndArmsTheRetry) {
  const std::string a = enqueue("20240501-100000-R001");
  const std::string b = enqueue("20240501-100000-R002");
  const std::string c = enqueue("20240501-100000-R003");
  // Exactly three failures are scripted, one for each attempt on the first item. If the pass went
  // on to the second item, its create would succeed and show up in started, and the later retry
  // pass also meets a working server.
  for (int i = 0; i < 3; ++i) server.script(routes::kCreateRecording, errorReply(500, "internal"));
  ASSERT_TRUE(kickAndWait());

  EXPECT_EQ(creates(), 3u);
  EXPECT_EQ(started, std::vector<std::string>{a});
  EXPECT_EQ(failed, (std::vector<Report>{{a, "retryable", "internal"}}));
  EXPECT_EQ(lastFailureOf(a), "retryable");
  EXPECT_EQ(lastFailureOf(b), std::nullopt);
  EXPECT_EQ(lastFailureOf(c), std::nullopt);
  // 2 s after the first attempt, 4 s after the second, then the 60-second retry.
  EXPECT_EQ(sleeps(), (Sleeps{2s, 4s, 60s}));
  ASSERT_TRUE(queue->isRetryArmed());
  // The fixture's sleeper ends sleeps of up to 4 s by itself, so the 2 s and 4 s waits are over
  // and the one still held is the 60 s retry.
  EXPECT_EQ(sleeper->held(), 1);
  EXPECT_EQ(queue->items().size(), 3u);

  // The retry fires: a new pass takes all three.
  sleeper->releaseAll();
  // Waiting for the admitted count as well matters: the queue is idle until the released sleep
  // starts the new pass, so the idle check alone could be true too early.
  ASSERT_TRUE(waitUntil([this] { return admitted.size() == 3 && !queue->isRunning(); }));
  EXPECT_EQ(admittedFiles(), (std::vector<std::string>{a, b, c}));
  EXPECT_FALSE(queue->isRetryArmed());
  EXPECT_EQ(sleeps(), (Sleeps{2s, 4s, 60s}));
}

TEST_F(UploadQueueTest, FailureThatDoesNotWaitIsTriedOnceAndThePassGoesOn) {
  const std::string tooLong = enqueue("20240501-100000-T001");
  const std::string next = enqueue("20240501-100000-T002");
  server.script(routes::kCreateRecording, errorReply(400, "recording_too_long"));
  ASSERT_TRUE(kickAndWait());
  EXPECT_EQ(failed, (std::vector<Report>{{tooLong, "too_long", "recording_too_long"}}));
  EXPECT_EQ(admittedFiles(), std::vector<std::string>{next});
  // This failure causes neither a second attempt nor a wait, unlike the 500 replies in the test
  // above, and the next item is uploaded in the same pass.
  EXPECT_TRUE(sleeps().empty());
  EXPECT_FALSE(queue->isRetryArmed()) << "nothing waits for a retry";
  EXPECT_TRUE(hasFiles(tooLong));
  EXPECT_TRUE(fs::exists(sessionOf("20240501-100000-T001")));

  // No longer due unless forced.
  server.clearLog();
  ASSERT_TRUE(kickAndWait());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadQueueTest, ForcedItemGoesFirstWhateverItsFailureAndOnlyOnce) {
  const double now = static_cast<double>(std::time(nullptr));
  const std::string older = plant("20240501-100000-F001", now - 100, userId);
  // This item is 50 seconds newer than the other and already marked as rejected, so neither age
  // nor state would put it first. Only the forced kick explains the order expected below.
  const std::string rejected = plant("20240501-100000-F002", now - 50, userId, "rejected");
  queue->kick(rejected);
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_EQ(started, (std::vector<std::string>{rejected, older}));
  EXPECT_EQ(admittedFiles(), (std::vector<std::string>{rejected, older}));

  // The mark goes after one try, whatever the result.
  const std::string again = plant("20240501-100000-F003", now - 10, userId, "rejected");
  server.script(routes::kCreateRecording, errorReply(422, "unprocessable"));
  queue->kick(again);
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_EQ(failed, (std::vector<Report>{{again, "rejected", "unprocessable"}}));
  server.clearLog();
  // The item is still queued after its second rejection. A plain kick sends nothing, which shows
  // that the force did not outlast the one try.
  ASSERT_TRUE(kickAndWait());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadQueueTest, KicksDuringAPassFoldIntoOneFurtherPass) {
  const std::string a = enqueue("20240501-100000-K001");
  // Holding the first create keeps the pass open, so the second item and the three kicks surely
  // arrive while it is running.
  server.script(routes::kCreateRecording, StandinReply::withFault(StandinReply::Fault::hang));
  countRunnerStarts();
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  const std::string b = enqueue("20240501-100000-K002");
  queue->kick();
  queue->kick();
  queue->kick();
  // Let the first pass finish; hold the second one on its create to see what it took.
  server.script(routes::kCreateRecording, StandinReply::withFault(StandinReply::Fault::hang));
  // The second hang is scripted before this release, because the further pass could otherwise
  // reach its create before the script was in place.
  server.releaseHeld();
  // One item admitted and one request held means the first pass is done and the second has already
  // chosen its items, so the recording added next can only be taken by a third pass.
  ASSERT_TRUE(waitUntil([this] { return admitted.size() == 1 && server.heldCount() == 1; }));
  const std::string c = enqueue("20240501-100000-K003");  // no kick for this one
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));

  EXPECT_EQ(admittedFiles(), (std::vector<std::string>{a, b}));
  // The further pass runs inside the same runner, so running turns true only once for both passes.
  EXPECT_EQ(runnerStarts(), 1);
  EXPECT_TRUE(hasFiles(c)) << "a third pass ran";
  EXPECT_EQ(creates(), 2u);
}

TEST_F(UploadQueueTest, StopInTheMiddleOfAPassCancelsTheRunningAttempt) {
  const std::string a = enqueue("20240501-100000-S001");
  const std::string b = enqueue("20240501-100000-S002");
  // The hang is on the storage upload, not the create, so the item already has a recording id when
  // the stop arrives.
  server.script(routes::kStoragePut, StandinReply::withFault(StandinReply::Fault::hang));
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  ASSERT_EQ(queue->uploadingFile(), a);
  ASSERT_FALSE(queue->items().empty());

  // As on sign-out: the client forgets the account, then the queue stops.
  client->signOut();
  queue->stop();
  // The list is empty as soon as stop() returns, before the runner has ended.
  EXPECT_TRUE(queue->items().empty());
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(admitted.empty());
  EXPECT_EQ(queue->uploadingFile(), std::nullopt);
  EXPECT_EQ(creates(), 1u) << "an item after the running one was tried";
  EXPECT_FALSE(queue->isRetryArmed());
  // Nothing was lost: the attempt's recording id stays for the next pass.
  EXPECT_TRUE(hasFiles(a) && hasFiles(b));
  EXPECT_TRUE(UploadStore::manifest(a)->recordingId.has_value());
  EXPECT_EQ(lastFailureOf(a), std::nullopt);
  EXPECT_TRUE(fs::exists(sessionOf("20240501-100000-S001")));
}

TEST_F(UploadQueueTest, KickBeforeAStoppedPassHasEndedDoesNotRunItAgain) {
  const std::string a = enqueue("20240501-100000-S101");
  const std::string b = enqueue("20240501-100000-S102");
  server.script(routes::kStoragePut, StandinReply::withFault(StandinReply::Fault::hang));
  countRunnerStarts();
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  queue->stop();
  ASSERT_TRUE(queue->isRunning()) << "the transfer ends on its own thread, after stop returns";
  queue->kick();  // only marks a rerun, which the stopped runner does not honour
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_EQ(runnerStarts(), 1);
  // The second item would have needed a create of its own, so a count of 1 shows that the kick did
  // not bring it in.
  EXPECT_EQ(creates(), 1u);
  EXPECT_TRUE(started == std::vector<std::string>{a});
  EXPECT_TRUE(hasFiles(b));
}

TEST_F(UploadQueueTest, StopDuringTheWaitBetweenAttemptsEndsThePassAndDisarmsTheRetry) {
  // With a limit of 0 ms even the 2 s wait after the first attempt is held, which leaves the pass
  // parked between attempts for stop() to interrupt.
  makeQueue(0ms);  // every sleep is held
  const std::string a = enqueue("20240501-100000-W001");
  // The failure repeats for every request, so an attempt made after the stop would raise the
  // create count to 2.
  server.scriptAlways(routes::kCreateRecording, errorReply(503, "db_unavailable"));
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return sleeper->held() == 1; }));
  EXPECT_EQ(sleeps(), Sleeps{2s});
  client->signOut();
  queue->stop();
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  // No held sleep remains although the test released none, so stop() itself ended the wait.
  EXPECT_EQ(sleeper->held(), 0);
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(lastFailureOf(a), std::nullopt) << "a cancelled attempt records no failure";
  EXPECT_FALSE(queue->isRetryArmed());
}

TEST_F(UploadQueueTest, NetworkComingBackKicksOnceAndGatesTheRetry) {
  countRunnerStarts();
  monitor->report(true);
  monitor->report(true);
  monitor->report(false);
  // The first report of a working network and a repeat of it start nothing, and neither does
  // losing it. Only the change from false to true kicks the queue.
  EXPECT_EQ(runnerStarts(), 0);
  monitor->report(true);
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_EQ(runnerStarts(), 1);
  EXPECT_EQ(monitor->starts(), 1);

  // Offline: a failed pass arms no retry; the network's return kicks the next pass.
  monitor->report(false);
  const std::string a = enqueue("20240501-100000-N001");
  for (int i = 0; i < 3; ++i) server.script(routes::kCreateRecording, errorReply(500, "internal"));
  ASSERT_TRUE(kickAndWait());
  EXPECT_EQ(lastFailureOf(a), "retryable");
  EXPECT_FALSE(queue->isRetryArmed());
  // Being offline does not stop a kicked pass: all three attempts run with their 2 s and 4 s
  // waits. Only the 60 s sleep is absent.
  EXPECT_EQ(sleeps(), (Sleeps{2s, 4s}));
  monitor->report(true);
  ASSERT_TRUE(waitUntil([this] { return admitted.size() == 1 && !queue->isRunning(); }));
}

TEST_F(UploadQueueTest, ItemThatThePassNeverReachedArmsTheRetryByItself) {
  const std::string a = enqueue("20240501-100000-U001");
  StandinReply tooLong = errorReply(400, "recording_too_long");
  // The reply is held first and delivers its 400 when released, which leaves time to queue another
  // item while the pass is busy with this one.
  tooLong.fault = StandinReply::Fault::hang;
  server.script(routes::kCreateRecording, tooLong);
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  const std::string late = enqueue("20240501-100000-U002");  // queued after the due list was made
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  EXPECT_EQ(lastFailureOf(a), "too_long");
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(queue->items().size(), 2u);
  // The too-long item would not arm a retry by itself, as an earlier test shows, so the retry is
  // due to the late item alone.
  EXPECT_TRUE(queue->isRetryArmed()) << "the item without a failure waits for a retry";
  EXPECT_EQ(sleeps(), Sleeps{60s});
}

TEST_F(UploadQueueTest, DiscardDropsAnItemButNotTheOneUploading) {
  const std::string a = enqueue("20240501-100000-D001");
  const std::string b = enqueue("20240501-100000-D002");
  server.script(routes::kStoragePut, StandinReply::withFault(StandinReply::Fault::hang));
  queue->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  // The spy has to exist before the discards, or a signal sent early would be missed.
  QSignalSpy discarded(queue.get(), &welm::UploadQueue::discarded);
  // The older item is the one held on its upload, so this call must leave it alone. It also sends
  // no discarded signal, which is why the count awaited below is 1.
  queue->discard(a);
  EXPECT_TRUE(hasFiles(a));
  queue->discard(b);
  EXPECT_FALSE(fs::exists(uploads() / b));
  EXPECT_FALSE(fs::exists(uploads() / (b + ".json")));
  EXPECT_EQ(UploadStore::ledger().fileName("20240501-100000-D002"), std::nullopt);
  // Deleting a recording deletes its session folder too, off the event loop's thread.
  ASSERT_TRUE(waitUntil([&] { return discarded.count() == 1; }));
  EXPECT_FALSE(fs::exists(sessionOf("20240501-100000-D002")));
  EXPECT_TRUE(fs::exists(sessionOf("20240501-100000-D001"))) << "the one uploading keeps its session";
  // The list may catch up later than the files, so it is polled rather than checked once.
  ASSERT_TRUE(waitUntil([&] {
    return std::none_of(queue->items().begin(), queue->items().end(), [&](const Manifest& m) { return m.fileName == b; });
  }));
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([this] { return !queue->isRunning(); }));
  // The upload that was running finishes normally, so the refused discard did not disturb it.
  EXPECT_EQ(admittedFiles(), std::vector<std::string>{a});
}

}  // namespace
