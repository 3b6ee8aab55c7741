#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Wire/WireCodec.h"
#include "API/APIClient.h"
#include "Notes/NoteStore.h"
#include "FakeSleeper.h"
#include "NotesTestSupport.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::NoteViewState;
using standin::StandinReply;
namespace routes = standin::routes;

// The store is declared last, so it is destroyed before the client, the sleeper and the clipboard
// string it was given.
class NoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                         QString::fromStdString(server.model().issueToken()));
    store = std::make_unique<NoteStore>(*client, sleeper, [this](const QString& text) { clipboard = text; });
    putNote(server, "n1", "주간 회의");
    putNote(server, "n2", "디자인 리뷰");
  }
  void TearDown() override {
    store.reset();
    // Cancelled waits resume from the event loop; let them end while the sleeper is still ours.
    settle();
    drainDetachedTasks();
    client.reset();
    server.stop();
  }

  // Null unless a note is loaded. The pointer leads into the store's own state, so call this again
  // after anything that may change it.
  const kvz::NoteDetail* loaded() const {
    const auto* state = std::get_if<NoteViewState::Loaded>(&store->state().value);
    return state != nullptr ? &state->note : nullptr;
  }
  bool isLoading() const { return std::holds_alternative<NoteViewState::Loading>(store->state().value); }
  // Waits for the transcript as well, so that a test starting from here has no load left in
  // flight.
  bool showLoaded(const std::string& id) {
    store->show(id);
    return eventually([&] { return loaded() != nullptr && loaded()->id == id && !store->transcriptLoading(); });
  }
  std::size_t count(const char* route) const { return server.requests(route).size(); }

  standin::StandinServer server;
  std::unique_ptr<APIClient> client;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  // Starts with a known text, so a copy that must not happen can be told from one that did.
  QString clipboard = "before";
  std::unique_ptr<NoteStore> store;
};

TEST_F(NoteStoreTest, ShowLoadsTheNoteItsTranscriptAndRecordingTimeOnce) {
  ASSERT_TRUE(showLoaded("n1"));
  EXPECT_EQ(loaded()->title, "주간 회의");
  EXPECT_EQ(store->turns().size(), 1u);
  EXPECT_EQ(store->recordedAt(), kvz::NoteCopy::recordedAt(1700000000.0));
  EXPECT_EQ(count(routes::kTranscript), 1u);

  store->show("n1");
  // Showing the note already loaded sends nothing, so the second note request comes from reload().
  // The transcript is kept and not fetched again.
  store->reload();
  ASSERT_TRUE(eventually([&] { return count(routes::kNote) == 2 && loaded() != nullptr; }));
  settle();
  EXPECT_EQ(count(routes::kNote), 2u);
  EXPECT_EQ(count(routes::kTranscript), 1u);
}

TEST_F(NoteStoreTest, AMissingNoteOfAProcessingRecordingIsFetchedAgainEveryFiveSeconds) {
  server.scriptAlways(routes::kNote, StandinReply::answer(404, R"({"error":"note_not_found"})"));
  server.scriptAlways(routes::kRecordingStatus,
                      StandinReply::answer(200, R"({"status":"processing","stage":"summarizing"})"));
  // No note answers to r9, so the store asks for the status of a recording with the same id.
  store->show("r9");
  ASSERT_TRUE(eventually([&] { return sleeper->held() == 1; }));
  EXPECT_EQ(store->state(), (NoteViewState{NoteViewState::Processing{"summarizing"}}));
  EXPECT_EQ(sleeper->requested(), std::vector<std::chrono::milliseconds>{5000ms});
  EXPECT_EQ(server.requests(routes::kRecordingStatus).front().params.at(0), "r9");
  // Each release ends one five-second wait and leads to one more note request and one more status
  // request; in round 3 both counts are 3.
  for (std::size_t round = 2; round <= 3; ++round) {
    sleeper->releaseAll();
    ASSERT_TRUE(eventually([&] { return sleeper->held() == 1 && count(routes::kRecordingStatus) == round; }));
    EXPECT_EQ(count(routes::kNote), round);
  }
  EXPECT_EQ(count(routes::kTranscript), 0u);
}

TEST_F(NoteStoreTest, FailuresShowTheirText) {
  const std::string notFound(kvz::NoteCopy::notFound);
  const std::string loadFailed(kvz::NoteCopy::loadFailed);
  const struct {
    std::string name;
    StandinReply note;
    std::optional<StandinReply> recording;
    std::string message;
  } cases[] = {
      {"uploading", StandinReply::answer(404, R"({"error":"x"})"),
       StandinReply::answer(200, R"({"status":"uploading"})"), notFound},
      {"recording fails too", StandinReply::answer(404, R"({"error":"x"})"),
       StandinReply::answer(500, R"({"error":"x"})"), notFound},
      {"server message", StandinReply::answer(500, R"({"error":"busy","message":"점검 중이에요"})"), std::nullopt,
       "점검 중이에요"},
      {"a proxy's page", StandinReply::answer(503, "<html>down</html>", "text/html"), std::nullopt, loadFailed},
      {"garbage", StandinReply::withFault(StandinReply::Fault::garbageBody), std::nullopt, loadFailed},
      {"dropped", StandinReply::withFault(StandinReply::Fault::dropConnection), std::nullopt, loadFailed},
  };
  // The name doubles as the note id, so every case shows a different note and starts a new load.
  for (const auto& each : cases) {
    server.clearScripts();
    server.script(routes::kNote, each.note);
    if (each.recording) server.script(routes::kRecordingStatus, *each.recording);
    store->show(each.name);
    // This relies on show() going to Loading at once; the Failed state of the case before would
    // otherwise end the wait early.
    ASSERT_TRUE(eventually([&] { return !isLoading(); })) << each.name;
    EXPECT_EQ(store->state(), (NoteViewState{NoteViewState::Failed{each.message}})) << each.name;
  }
  // A failed note loads again when shown again.
  server.clearScripts();
  server.clearLog();
  ASSERT_TRUE(showLoaded("n1"));
  store->retry();
  EXPECT_TRUE(isLoading());
}

TEST_F(NoteStoreTest, SwitchingNotesDropsTheEarlierAnswerAndItsTranscript) {
  // The stalled reply is used up by n1, so n2 is answered from the model. The late answer for n1
  // then has to be ignored.
  server.script(routes::kNote, StandinReply::withFault(StandinReply::Fault::hang));
  store->show("n1");
  ASSERT_TRUE(held(server, 1));
  ASSERT_TRUE(showLoaded("n2"));
  server.releaseHeld();
  settle();
  EXPECT_EQ(loaded()->id, "n2");

  // A transcript still on its way for n2 does not keep n1 from getting its own.
  server.script(routes::kTranscript, StandinReply::withFault(StandinReply::Fault::hang));
  // n2 is already shown, so asking for it alone would send nothing. Going through n1 makes it load
  // anew, and its transcript request takes the stalled reply.
  store->show("n1");
  store->show("n2");
  ASSERT_TRUE(held(server, 1));
  EXPECT_TRUE(store->transcriptLoading());
  store->show("n1");
  // Checked with no wait: show() itself stops counting n2's transcript as pending.
  EXPECT_FALSE(store->transcriptLoading());
  ASSERT_TRUE(eventually([&] { return loaded() != nullptr && loaded()->id == "n1" && !store->turns().empty(); }));
  server.releaseHeld();
  settle();
  EXPECT_EQ(loaded()->id, "n1");
}

TEST_F(NoteStoreTest, CopyPutsTheExportOnTheClipboard) {
  store->show("n1");
  // The note has not loaded yet, so copying leaves the clipboard alone and gives no notice.
  store->copyMarkdown();
  EXPECT_EQ(clipboard, "before");
  EXPECT_FALSE(store->notice());

  server.script(routes::kTranscript, StandinReply::withFault(StandinReply::Fault::hang));
  ASSERT_TRUE(eventually([&] { return loaded() != nullptr && server.heldCount() == 1; }));
  // Copying does not wait for the transcript: the export holds the note and an empty list of
  // turns.
  store->copyMarkdown();
  EXPECT_EQ(clipboard.toStdString(),
            kvz::NoteExport::markdown(*loaded(), {}, store->recordedAt()));
  EXPECT_EQ(store->notice(), std::string(kvz::NoteCopy::copied));
  server.releaseHeld();
  ASSERT_TRUE(eventually([&] { return !store->turns().empty(); }));
  store->copyText();
  EXPECT_EQ(clipboard.toStdString(),
            kvz::NoteExport::plainText(*loaded(), store->turns(), store->recordedAt()));
}

TEST_F(NoteStoreTest, TickingSendsTheValueAndAFailureUndoesIt) {
  ASSERT_TRUE(showLoaded("n1"));
  // The tick shows before the server answers.
  store->toggleActionItem("item-1", true);
  EXPECT_TRUE(loaded()->actionItems.at(0).checked);
  ASSERT_TRUE(eventually([&] { return count(routes::kActionItem) == 1; }));
  const auto patch = server.requests(routes::kActionItem).front();
  EXPECT_EQ(patch.body, R"({"checked":true})");
  EXPECT_EQ(patch.params, (std::vector<std::string>{"n1", "item-1"}));

  // An id that the note does not have is dropped without a request.
  store->toggleActionItem("no-such-item", true);
  settle();
  EXPECT_EQ(count(routes::kActionItem), 1u);

  server.script(routes::kActionItem, StandinReply::answer(500, R"({"error":"x"})"));
  store->toggleActionItem("item-2", true);
  // Nothing earlier in this test gives a notice, so the first one marks the failure, and by then
  // the tick is undone.
  ASSERT_TRUE(eventually([&] { return store->notice().has_value(); }));
  EXPECT_FALSE(loaded()->actionItems.at(1).checked);
  EXPECT_EQ(store->notice(), std::string(kvz::NoteCopy::checkFailed));

  // Failing after the note was switched changes nothing on the note shown now.
  server.script(routes::kActionItem, StandinReply::withFault(StandinReply::Fault::hang));
  store->toggleActionItem("item-2", true);
  ASSERT_TRUE(held(server, 1));
  ASSERT_TRUE(showLoaded("n2"));
  const kvz::NoteDetail before = *loaded();
  // Stopping the server makes the held request for n1 fail while n2 is shown.
  server.stop();
  settle();
  EXPECT_EQ(*loaded(), before);
}

TEST_F(NoteStoreTest, RenamingSavesTheNameMapAndAFailureRestoresOnlyTheNames) {
  ASSERT_TRUE(showLoaded("n1"));
  store->setRenameTarget("2B");
  // Committing a blank draft closes the editor and sends nothing.
  store->setRenameDraft("   ");
  store->commitRename();
  EXPECT_FALSE(store->renameTarget());
  EXPECT_EQ(store->renameDraft(), "");
  settle();
  EXPECT_EQ(count(routes::kSpeakers), 0u);

  store->setRenameTarget("2B");
  // The outer spaces are trimmed and the inner one stays, as the request body below shows.
  store->setRenameDraft(" 김 팀장 ");
  store->commitRename();
  EXPECT_TRUE(store->renameSaving());
  ASSERT_TRUE(loaded()->speakers);
  EXPECT_EQ(loaded()->speakers->size(), 1u);
  ASSERT_TRUE(eventually([&] { return !store->renameSaving(); }));
  EXPECT_EQ(server.requests(routes::kSpeakers).front().body, R"({"speakers":{"2B":"김 팀장"}})");
  EXPECT_FALSE(store->renameTarget());
  EXPECT_EQ(store->renameDraft(), "");
  EXPECT_EQ(loaded()->speakers->at(0).displayName, "김 팀장");

  // A copy, to compare with once the failure has rolled the names back.
  const auto earlierSpeakers = loaded()->speakers;
  StandinReply slowFailure = StandinReply::answer(500, R"({"error":"x"})");
  // The delay keeps the rename in flight while the tick below is made and saved.
  slowFailure.delay = 500ms;
  server.script(routes::kSpeakers, slowFailure);
  store->setRenameTarget("2A");
  store->setRenameDraft("민지");
  store->commitRename();
  EXPECT_EQ(loaded()->speakers->size(), 2u);
  // A tick saved while the name is on its way stays when the name fails.
  store->toggleActionItem("item-1", true);
  ASSERT_TRUE(eventually([&] { return !store->renameSaving(); }));
  // Only the speakers are put back; restoring the whole note as it was at the commit would lose
  // the tick. Target and draft stay, so the name can be sent again.
  EXPECT_EQ(loaded()->speakers, earlierSpeakers);
  EXPECT_TRUE(loaded()->actionItems.at(0).checked);
  EXPECT_EQ(store->renameTarget(), std::optional<std::string>("2A"));
  EXPECT_EQ(store->renameDraft(), "민지");
  EXPECT_EQ(store->notice(), std::string(kvz::NoteCopy::renameFailed));
}

TEST_F(NoteStoreTest, ANewNoticeReplacesTheShownOneForItsFullTime) {
  ASSERT_TRUE(showLoaded("n1"));
  store->copyText();
  store->copyMarkdown();
  // Both notices ask for 2500 ms, yet one wait is held: the second notice cancelled the first
  // one's wait, which would otherwise have cleared the new text early.
  EXPECT_EQ(sleeper->requested(), (std::vector<std::chrono::milliseconds>{2500ms, 2500ms}));
  EXPECT_EQ(sleeper->held(), 1);
  EXPECT_TRUE(store->notice());
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return !store->notice(); }));
}

}  // namespace
}  // namespace welm::test
