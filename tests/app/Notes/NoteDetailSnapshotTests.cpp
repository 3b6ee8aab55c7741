/*
 * Runs the actions of a NoteDetailSnapshot against a real NoteStore whose APIClient talks to a
 * StandinServer. A test scripts the server's reply first, triggers an action through a snapshot,
 * waits for the store to reach the expected state and then checks the store or the requests
 * received. Replies that hang keep a request open, so states that exist only during a load or save
 * can be examined before releaseHeld() lets them finish.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "Notes/NoteDetailSnapshot.h"
#include "Notes/NoteStore.h"
#include "FakeSleeper.h"
#include "NotesTestSupport.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using kvz::NoteViewState;
using standin::StandinReply;
namespace routes = standin::routes;

class NoteDetailSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to run first, because the client is built from its base URL and a token it
    // issues.
    ASSERT_TRUE(server.start());
    client = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                         QString::fromStdString(server.model().issueToken()));
    store = std::make_unique<NoteStore>(*client, sleeper, [](const QString&) {});
    kvz::Json note = putNote(server, "n1", "주간 회의");
    // One name padded with spaces and one made only of spaces, for the trimming checked when a
    // rename starts.
    note["speakers"] = kvz::Json::array({kvz::Json{{"label", "2A"}, {"displayName", "  김하늘  "}},
                                         kvz::Json{{"label", "2C"}, {"displayName", "   "}}});
    server.model().putNote(note, kvz::Json{{"segments", kvz::Json::array({kvz::Json{{"start", 0.5}, {"end", 2.0}, {"text", "네"}, {"speaker", "2A"}}})}});
  }
  // The order matters: the store goes first, then its leftover tasks get to finish while the
  // client and server still exist, and only then are those two taken down.
  void TearDown() override {
    store.reset();
    settle();
    drainDetachedTasks();
    client.reset();
    server.stop();
  }
  // Builds a new snapshot on every call, so its fields show the store as it is at that moment.
  NoteDetailSnapshot snapshot() { return NoteDetailSnapshot::of(*store, false, [] {}, [] {}); }
  // Waits for both loads, since the note can be Loaded while its transcript is still on the way.
  bool loaded() {
    return eventually([&] {
      return std::holds_alternative<NoteViewState::Loaded>(store->state().value) && !store->transcriptLoading();
    });
  }

  standin::StandinServer server;
  std::unique_ptr<APIClient> client;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::unique_ptr<NoteStore> store;
};

TEST_F(NoteDetailSnapshotTest, RetryNeedsANoteAndShowsLoadingAtOnce) {
  snapshot().onRetry();
  EXPECT_EQ(store->state(), (NoteViewState{NoteViewState::Loading{}}));
  // Gives a stray request time to arrive; without this wait the zero below would prove little.
  settle();
  EXPECT_EQ(server.requests(routes::kNote).size(), 0u);

  server.script(routes::kNote, StandinReply::answer(500, R"({"error":"boom"})"));
  store->show("n1");
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NoteViewState::Failed>(store->state().value); }));
  snapshot().onRetry();
  // Checked without waiting: Loading has to be set by the retry call itself, before any reply.
  EXPECT_EQ(store->state(), (NoteViewState{NoteViewState::Loading{}}));
  ASSERT_TRUE(loaded());
}

TEST_F(NoteDetailSnapshotTest, StartingARenameNeedsALoadedNoteAndTakesTheTrimmedName) {
  server.script(routes::kNote, StandinReply::answer(500, R"({"error":"boom"})"));
  store->show("n1");
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NoteViewState::Failed>(store->state().value); }));
  snapshot().onStartRename("2A");
  EXPECT_FALSE(store->renameTarget().has_value());

  store->retry();
  ASSERT_TRUE(loaded());
  struct Case {
    const char* label;
    const char* draft;
  };
  // 2A starts from its trimmed name; 2B has no name and 2C only spaces, so both start empty. The
  // return to 2A shows that each start fills the draft anew.
  for (const Case& c : {Case{"2A", "김하늘"}, Case{"2B", ""}, Case{"2C", ""}, Case{"2A", "김하늘"}}) {
    snapshot().onStartRename(c.label);
    EXPECT_EQ(store->renameTarget(), std::optional<std::string>(c.label));
    EXPECT_EQ(store->renameDraft(), c.draft) << c.label;
  }
  snapshot().onRenameDraft("  박서연 ");
  EXPECT_EQ(store->renameDraft(), "  박서연 ");

  // A snapshot reads the store when its action runs, not when it was made.
  const NoteDetailSnapshot earlier = snapshot();
  store->setRenameTarget("2B");
  earlier.onCancelRename();
  EXPECT_FALSE(store->renameTarget().has_value());
  EXPECT_EQ(store->renameDraft(), "");
}

TEST_F(NoteDetailSnapshotTest, CancellingWhileSavingClosesTheEditorAndTheSaveGoesOn) {
  store->show("n1");
  ASSERT_TRUE(loaded());
  snapshot().onStartRename("2B");
  snapshot().onRenameDraft("박서연");
  // Scripted before the commit so that the save stays open, leaving time to cancel in the middle
  // of it.
  server.script(routes::kSpeakers, StandinReply::withFault(StandinReply::Fault::hang));
  snapshot().onCommitRename();
  ASSERT_TRUE(held(server, 1));
  EXPECT_TRUE(snapshot().renameSaving);
  snapshot().onCancelRename();
  EXPECT_FALSE(store->renameTarget().has_value());
  EXPECT_EQ(store->renameDraft(), "");
  server.releaseHeld();
  ASSERT_TRUE(eventually([&] { return !store->renameSaving(); }));
  // Cancelling neither stopped the save nor sent another one.
  EXPECT_EQ(server.requests(routes::kSpeakers).size(), 1u);
}

TEST_F(NoteDetailSnapshotTest, ASnapshotDuringATranscriptLoadSaysSoAndKeepsTheStoresTurns) {
  server.script(routes::kTranscript, StandinReply::withFault(StandinReply::Fault::hang));
  store->show("n1");
  ASSERT_TRUE(eventually([&] {
    return std::holds_alternative<NoteViewState::Loaded>(store->state().value) && store->transcriptLoading();
  }));
  const NoteDetailSnapshot during = snapshot();
  EXPECT_TRUE(during.transcriptLoading);
  EXPECT_EQ(during.turns, store->turns());
  // The store reports loading before the request has necessarily reached the server, so wait until
  // it is held; releasing earlier could miss it.
  ASSERT_TRUE(held(server, 1));
  server.releaseHeld();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(snapshot().turns.size(), 1u);
}

}  // namespace
}  // namespace welm::test
