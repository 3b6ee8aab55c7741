#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteCopy.h"
#include "API/APIClient.h"
#include "Notes/NotesListStore.h"
#include "FakeSleeper.h"
#include "NotesTestSupport.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::NotesListState;
using standin::StandinReply;
namespace routes = standin::routes;

// Ids are given in display order, so comparing against this checks the sorting as well as the
// membership.
NotesListState results(std::vector<std::string> ids) { return {NotesListState::Results{std::move(ids)}}; }

class NotesListStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the test body but still runs TearDown, where resetting the empty store
    // and client does nothing.
    ASSERT_TRUE(server.start());
    client = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                         QString::fromStdString(server.model().issueToken()));
    store = std::make_unique<NotesListStore>(*client, sleeper);
    // n2 is 100 seconds newer than n1, which gives the order n2, n1, note-seed expected
    // throughout. putNote sets updatedAt to the same value as createdAt, so these tests can't tell
    // which of the two the order follows.
    putNote(server, "n1", "주간 회의", 1700000100.0);
    putNote(server, "n2", "디자인 리뷰", 1700000200.0);
  }
  void TearDown() override {
    store.reset();
    // Cancelled waits resume from the event loop; let them end while the sleeper is still ours.
    settle();
    // Detached tasks may still be using the client, so they have to end before it is reset.
    drainDetachedTasks();
    client.reset();
    server.stop();
  }

  // Returns once the state leaves Loading, be it results, empty or failed, so the caller still has
  // to check which. A timeout ends only this helper, not the calling test.
  void loadAll() {
    store->load();
    ASSERT_TRUE(eventually([&] { return !std::holds_alternative<NotesListState::Loading>(store->state().value); }));
  }
  // A request with a missing or repeated q yields a marker text that matches no expected query, so
  // it shows up in the comparison instead of being dropped.
  std::vector<std::string> searched() const {
    std::vector<std::string> queries;
    for (const auto& request : server.requests(routes::kSearchNotes)) {
      queries.push_back(request.query.count("q") == 1 ? request.query.find("q")->second : "<not one q>");
    }
    return queries;
  }
  std::vector<std::string> rowTitles() const {
    std::vector<std::string> titles;
    for (const auto& row : store->rows()) titles.push_back(row.title);
    return titles;
  }

  standin::StandinServer server;
  std::unique_ptr<APIClient> client;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::unique_ptr<NotesListStore> store;
};

TEST_F(NotesListStoreTest, TheFirstLoadListsNewestFirstAndSelectsTheFirstNote) {
  // The store is already Loading before load() is called.
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Loading{}});
  loadAll();
  EXPECT_EQ(store->state(), results({"n2", "n1", "note-seed"}));
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"디자인 리뷰", "주간 회의", "Kickoff with the design team"}));
  EXPECT_EQ(store->selection(), std::optional<std::string>("n2"));
  EXPECT_EQ(store->detail().noteId(), std::optional<std::string>("n2"));
}

TEST_F(NotesListStoreTest, EmptyAndFailedLoads) {
  // A scripted reply serves one request; the loads that follow without a script get the server's
  // own notes.
  server.script(routes::kNotes, StandinReply::answer(200, "[]"));
  loadAll();
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Empty{}});
  EXPECT_FALSE(store->selection());

  // The message field wins and is trimmed, then the error code, then the general text. So the 500
  // loses its outer spaces, the 409 shows "note_locked", and plain text, HTML, empty and garbage
  // bodies fall back to loadFailed.
  const struct {
    StandinReply reply;
    std::string message;
  } failures[] = {
      {StandinReply::answer(500, R"({"error":"busy","message":" 잠시 후에 다시 해 주세요 "})"), "잠시 후에 다시 해 주세요"},
      {StandinReply::answer(502, "bad gateway", "text/plain"), std::string(kvz::NoteCopy::loadFailed)},
      {StandinReply::answer(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
       std::string(kvz::NoteCopy::loadFailed)},
      {StandinReply::answer(503, "", "text/plain"), std::string(kvz::NoteCopy::loadFailed)},
      {StandinReply::answer(409, R"({"error":"note_locked"})"), "note_locked"},
      {StandinReply::withFault(StandinReply::Fault::garbageBody), std::string(kvz::NoteCopy::loadFailed)},
  };
  for (const auto& each : failures) {
    server.script(routes::kNotes, each.reply);
    store->load();
    // From the second round on the state was already Failed; the wait means something only because
    // load() switches to Loading at once, as checked after the loop.
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<NotesListState::Failed>(store->state().value); }));
    EXPECT_EQ(store->state(), NotesListState{NotesListState::Failed{each.message}});
    EXPECT_TRUE(store->rows().empty());
  }
  // Retrying clears the failure at once and loads again.
  store->load();
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Loading{}});
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n2", "n1", "note-seed"}); }));
  EXPECT_EQ(store->selection(), std::optional<std::string>("n2"));
}

TEST_F(NotesListStoreTest, ASelectionMadeBeforeTheAnswerIsKept) {
  server.script(routes::kNotes, StandinReply::withFault(StandinReply::Fault::hang));
  store->load();
  // Waiting for the held request makes sure the selection is made while the answer is still
  // outstanding.
  ASSERT_TRUE(held(server, 1));
  store->setSelection("n1");
  server.releaseHeld();
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n2", "n1", "note-seed"}); }));
  EXPECT_EQ(store->selection(), std::optional<std::string>("n1"));
  // Unlike the automatic selection after a first load, this one leaves the detail without a note.
  EXPECT_FALSE(store->detail().noteId());
}

TEST_F(NotesListStoreTest, TypingSendsOneSearchPerPause) {
  loadAll();
  store->setQuery("a");
  store->setQuery("ab");
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Loading{}});
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return searched().size() == 1; }));
  // Gives a stray search for "a" time to arrive before the requests are compared.
  settle();
  EXPECT_EQ(searched(), std::vector<std::string>{"ab"});
  // Both keystrokes asked for a wait, but the second made the first void, so two waits led to one
  // search.
  EXPECT_EQ(sleeper->requested(), (std::vector<std::chrono::milliseconds>{250ms, 250ms}));

  // The same text with a space after it waits again and searches again.
  store->setQuery("ab ");
  // The query is sent trimmed, yet the change is judged on the raw text, so "ab " starts a new
  // wait.
  EXPECT_EQ(sleeper->held(), 1);
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return searched().size() == 2; }));
  EXPECT_EQ(searched().back(), "ab");
}

TEST_F(NotesListStoreTest, ALateAnswerNeverReplacesANewerQuery) {
  loadAll();
  // The one-off script is used up first: "a" hangs, and "ab" gets the standing reply.
  server.script(routes::kSearchNotes, StandinReply::withFault(StandinReply::Fault::hang));
  server.scriptAlways(routes::kSearchNotes, StandinReply::answer(200, R"([{"id":"n1","title":"ab"}])"));
  store->setQuery("a");
  sleeper->releaseAll();
  ASSERT_TRUE(held(server, 1));
  store->setQuery("ab");
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n1"}); }));
  // The answer to "a" arrives only now, after the results of "ab" are in place.
  server.releaseHeld();
  settle();
  EXPECT_EQ(store->state(), results({"n1"}));
  EXPECT_EQ(searched(), (std::vector<std::string>{"a", "ab"}));
}

TEST_F(NotesListStoreTest, BlankAndClearedQueriesShowAllNotesWithoutARequest) {
  loadAll();
  store->setQuery("   ");
  EXPECT_EQ(store->state(), results({"n2", "n1", "note-seed"}));
  EXPECT_EQ(sleeper->held(), 0);

  server.scriptAlways(routes::kSearchNotes, StandinReply::answer(200, R"([{"id":"n1","title":"x"}])"));
  store->setQuery("주간");
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n1"}); }));
  // The full list comes back in the same call, from what was loaded before; the search count below
  // stays at one.
  store->setQuery("");
  EXPECT_EQ(store->state(), results({"n2", "n1", "note-seed"}));
  EXPECT_EQ(store->selection(), std::optional<std::string>("n2"));
  EXPECT_EQ(searched().size(), 1u);
}

TEST_F(NotesListStoreTest, AFailedSearchIsAFailureAndAReloadSearchesAgain) {
  loadAll();
  server.script(routes::kSearchNotes, StandinReply::answer(500, R"({"error":"busy","message":"잠시 후에 다시 해 주세요"})"));
  store->setQuery(" 회의 ");
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NotesListState::Failed>(store->state().value); }));
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Failed{"잠시 후에 다시 해 주세요"}});
  EXPECT_TRUE(store->rows().empty());

  // The backend is back: the reload lists every note, then asks the same question again.
  server.scriptAlways(routes::kSearchNotes, StandinReply::answer(200, R"([{"id":"n1","title":"주간 회의"}])"));
  store->load();
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Loading{}});
  // The search wait starts only once the reloaded list has arrived, so it has to be waited for.
  ASSERT_TRUE(eventually([&] { return sleeper->held() == 1; }));
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n1"}); }));
  EXPECT_EQ(searched(), (std::vector<std::string>{"회의", "회의"}));

  // A very long search that a proxy turns away with its own page: the general failure text.
  server.script(routes::kSearchNotes,
                StandinReply::answer(414, "<html><body>414 Request-URI Too Large</body></html>", "text/html"));
  store->setQuery(std::string(3000, 'a'));
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NotesListState::Failed>(store->state().value); }));
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Failed{std::string(kvz::NoteCopy::loadFailed)}});

  // A failed search ends with the next query, without a reload.
  server.script(routes::kSearchNotes, StandinReply::answer(500, R"({"error":"x"})"));
  store->setQuery("디자인");
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NotesListState::Failed>(store->state().value); }));
  store->setQuery("주간");
  EXPECT_EQ(store->state(), NotesListState{NotesListState::Loading{}});
  sleeper->releaseAll();
  // The standing reply set earlier in this test answers again, now that the one-off failure is
  // spent.
  ASSERT_TRUE(eventually([&] { return store->state() == results({"n1"}); }));
}

TEST_F(NotesListStoreTest, TheQueryArrivesIntactAndRowsPreferTheLoadedSummary) {
  loadAll();
  server.scriptAlways(routes::kSearchNotes,
                      StandinReply::answer(200, R"([{"id":"n1","title":"renamed"},{"id":"new","title":"first"},
                                                   {"id":"new","title":"second"}])"));
  // Each of these characters would break an unescaped query: + can be read as a space, & ends the
  // parameter and # starts the fragment.
  store->setQuery("C++ 회의 &#");
  sleeper->releaseAll();
  ASSERT_TRUE(eventually([&] { return searched().size() == 1 && !store->rows().empty(); }));
  EXPECT_EQ(searched(), std::vector<std::string>{"C++ 회의 &#"});
  // n1 was loaded by the list, so its title there beats "renamed". The id "new" was not, and both
  // of its rows take the first title the search gave.
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"주간 회의", "first", "first"}));
}

}  // namespace
}  // namespace welm::test
