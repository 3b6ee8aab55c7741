/*
 * Checks how NoteWatcher follows recordings until a note is ready, the job fails or the watch
 * gives up, and how the watched ids survive in the settings. Scripted status replies drive the
 * polling loop; a test then reads the events, the posted notifications, the stored ids and the
 * request log. Waits run on a virtual clock, so a limit of 1800 s is reached without waiting for
 * it. An id is removed when its watch reaches an outcome but stays after cancelAll() or the end of
 * the watcher, and resumePending() builds on that.
 */
#include <chrono>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "KVZCore/Menu/MenuCopy.h"
#include "API/APIClient.h"
#include "API/KeychainTokenStore.h"
#include "Notes/NoteWatcher.h"
#include "Notes/StoredNoteWatches.h"
#include "AwaitTask.h"
#include "ClockedSleeper.h"
#include "FakeSecretStore.h"
#include "Gate.h"
#include "LogCapture.h"
#include "NotesTestSupport.h"
#include "RecordingNotificationCenter.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::MeetingJobEvent;
using standin::StandinReply;
namespace routes = standin::routes;

StandinReply status(const std::string& body) { return StandinReply::answer(200, body); }
const std::string kProcessing = R"({"status":"processing","stage":"transcribing"})";

// Destruction runs in reverse order: the watcher goes before the client, the sleeper, the
// notification center and the events vector that its callback fills.
class NoteWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(configDir.isValid());
    client = std::make_unique<APIClient>(baseUrl(), QString::fromStdString(server.model().issueToken()));
    watcher = makeWatcher();
  }
  void TearDown() override {
    watcher.reset();
    // Cancelled waits resume from the event loop; let them end while the sleeper is still ours.
    settle();
    drainDetachedTasks();
    client.reset();
    server.stop();
  }

  QUrl baseUrl() const { return QUrl(QString::fromStdString(server.baseUrl())); }
  // Each call makes a new object over the same file, so stored() reports what the watcher wrote to
  // the settings.
  UserDefaults defaults() const { return UserDefaults(configDir.filePath("Welm.conf")); }
  std::vector<std::string> stored() const { return StoredNoteWatches(defaults()).ids(); }
  // A client over an empty keychain: nobody is signed in.
  std::unique_ptr<APIClient> signedOutClient() const {
    auto keychain = std::make_shared<KeychainTokenStore>(
        std::vector<std::shared_ptr<SecretStore>>{std::make_shared<FakeSecretStore>()});
    return std::make_unique<APIClient>(baseUrl(), APIClient::Storage{keychain, defaults()});
  }

  std::unique_ptr<NoteWatcher> makeWatcher() {
    // A watcher made later in a test shares the center, the clock and the settings file with the
    // earlier one, which is how a restart is played.
    auto made = std::make_unique<NoteWatcher>(*client, center, sleeper, sleeper->clock, defaults());
    made->setOnEvent([this](const MeetingJobEvent& event) { events.push_back(event); });
    return made;
  }

  std::size_t statusRequests() const { return server.requests(routes::kRecordingStatus).size(); }
  // Also true before anything is watched, so it says something only after watch() or
  // resumePending().
  bool finished() const { return watcher->watching().empty(); }
  // Seconds of virtual time at which each request went out: 0, then the running sum of the waits.
  std::vector<double> requestTimes() const {
    std::vector<double> times{0};
    // Waits of 2000 and 3000 ms give the times 0, 2 and 5.
    for (const auto wait : sleeper->inner.requested()) times.push_back(times.back() + wait.count() / 1000.0);
    return times;
  }

  standin::StandinServer server;
  QTemporaryDir configDir;
  std::unique_ptr<APIClient> client;
  std::shared_ptr<ClockedSleeper> sleeper = std::make_shared<ClockedSleeper>();
  RecordingNotificationCenter center;
  std::vector<MeetingJobEvent> events;
  std::unique_ptr<NoteWatcher> watcher;
};

// The waits grow by half, 2, 3, 4.5 and 6.75 s, and then stay at 10 s, since 6.75 times 1.5 would
// already be 10.125. After 16.25 s, 179 waits of 10 s lead to 1806.25 s, the first time that is
// not under the limit.
TEST_F(NoteWatcherTest, AlwaysProcessingPollsWithGrowingWaitsAndGivesUpAtTheLimit) {
  server.scriptAlways(routes::kRecordingStatus, status(kProcessing));
  LogCapture log;
  watcher->watch("r1");
  // The 60 s are real time: the waits are virtual, but 184 requests really travel to the server.
  ASSERT_TRUE(eventually([&] { return finished(); }, 60s));

  const std::vector<double> times = requestTimes();
  // Guards the iterator range in the next check.
  ASSERT_GE(times.size(), 7u);
  EXPECT_EQ(std::vector<double>(times.begin(), times.begin() + 7),
            (std::vector<double>{0, 2, 5, 9.5, 16.25, 26.25, 36.25}));
  // The last request is the first at or after 1800 s; the one before it was under.
  EXPECT_EQ(times.back(), 1806.25);
  EXPECT_LT(times[times.size() - 2], 1800);
  // One request goes out at each time, the one at 0 included: 184 requests with 183 waits between
  // them.
  EXPECT_EQ(statusRequests(), times.size());
  EXPECT_TRUE(log.contains("gave up polling r1 after 1806.250000s"));
  EXPECT_EQ(std::count(events.begin(), events.end(), MeetingJobEvent::watchGaveUp()), 1);
  EXPECT_TRUE(stored().empty());
}

TEST_F(NoteWatcherTest, StagesThenReadyNoteNotifiesRemovesAndRefreshes) {
  putNote(server, "n1", "주간 회의");
  // The replies are served in the order they are queued, one for each poll.
  server.script(routes::kRecordingStatus, status(R"({"status":"uploading"})"));
  server.script(routes::kRecordingStatus, status(R"({"status":"processing","stage":"transcribing"})"));
  // A done status without a note id, or with an empty one, does not end the watch: it is reported
  // as a stage and the polling goes on.
  server.script(routes::kRecordingStatus, status(R"({"status":"done"})"));
  server.script(routes::kRecordingStatus, status(R"({"status":"done","noteId":""})"));
  server.script(routes::kRecordingStatus, status(R"({"status":"done","noteId":"n1","stage":"summarizing"})"));
  watcher->watch("r1");
  // watch() stores the id itself, before any reply, so the id outlasts a watcher that ends early.
  EXPECT_EQ(stored(), std::vector<std::string>{"r1"});
  ASSERT_TRUE(eventually([&] { return finished(); }));

  // Five polls give five stage events; the last reply brings both its stage and the ready event.
  const std::vector<MeetingJobEvent> expected{
      MeetingJobEvent::stage("r1", std::nullopt),         MeetingJobEvent::stage("r1", "transcribing"),
      MeetingJobEvent::stage("r1", std::nullopt),         MeetingJobEvent::stage("r1", std::nullopt),
      MeetingJobEvent::stage("r1", "summarizing"),        MeetingJobEvent::noteReady("n1", "주간 회의")};
  EXPECT_EQ(events, expected);
  ASSERT_EQ(center.posts.size(), 1u);
  const NotificationRequest& post = center.posts.front();
  EXPECT_EQ(post.identifier, "note-n1");
  EXPECT_EQ(post.title, QString::fromStdString(kvz::MenuCopy::noteReady("주간 회의")));
  EXPECT_EQ(post.body, QString::fromUtf8(kvz::MenuCopy::tapToOpen.data()));
  EXPECT_EQ(post.category, "welm.note.ready");
  EXPECT_EQ(post.userInfo, (QVariantMap{{"noteId", "n1"}}));
  EXPECT_TRUE(post.defaultSound);
  EXPECT_TRUE(stored().empty());
  // This single list request is the refresh of the recent notes that a ready note sets off.
  EXPECT_EQ(server.requests(routes::kNotes).size(), 1u);
  EXPECT_FALSE(watcher->recentNotes().empty());
  EXPECT_EQ(watcher->recentNotes().front().id, "n1");
}

TEST_F(NoteWatcherTest, FailedAndCancelledSendNoteFailedWithTheirReason) {
  // The message inside failureReason becomes the reason; without one, and for a cancelled job, the
  // event carries none.
  const struct {
    std::string body;
    std::optional<std::string> reason;
  } cases[] = {
      {R"({"status":"failed","failureReason":{"category":"audio","message":"녹음이 너무 짧아요"}})", "녹음이 너무 짧아요"},
      {R"({"status":"failed"})", std::nullopt},
      {R"({"status":"cancelled"})", std::nullopt},
  };
  for (const auto& each : cases) {
    events.clear();
    server.clearScripts();
    server.script(routes::kRecordingStatus, status(each.body));
    watcher->watch("r1");
    ASSERT_TRUE(eventually([&] { return finished(); })) << each.body;
    EXPECT_EQ(events.back(), MeetingJobEvent::noteFailed(each.reason)) << each.body;
    EXPECT_TRUE(stored().empty()) << each.body;
    EXPECT_TRUE(center.posts.empty());
  }
}

TEST_F(NoteWatcherTest, RefusalStatusesEndTheWatchSilently) {
  // One reply with any of these codes is final: the watch ends and its id is dropped. Nothing is
  // logged, unlike giving up at the time limit.
  for (const int code : {401, 403, 404}) {
    events.clear();
    server.clearScripts();
    server.script(routes::kRecordingStatus, StandinReply::answer(code, R"({"error":"refused"})"));
    LogCapture log;
    watcher->watch("r1");
    ASSERT_TRUE(eventually([&] { return finished(); })) << code;
    EXPECT_EQ(events, std::vector<MeetingJobEvent>{MeetingJobEvent::watchGaveUp()}) << code;
    EXPECT_TRUE(stored().empty()) << code;
    EXPECT_TRUE(log.lines().filter("NoteWatcher").isEmpty()) << code;
  }
}

TEST_F(NoteWatcherTest, ServerTroubleKeepsPollingWithoutEvents) {
  const StandinReply troubles[] = {StandinReply::answer(500, R"({"error":"boom"})"),
                                   StandinReply::withFault(StandinReply::Fault::garbageBody),
                                   StandinReply::withFault(StandinReply::Fault::dropConnection)};
  // Server errors, unreadable bodies and dropped connections are not outcomes. Four requests show
  // that polling goes on, with no event and the id still stored.
  for (const StandinReply& trouble : troubles) {
    server.clearScripts();
    server.clearLog();
    server.scriptAlways(routes::kRecordingStatus, trouble);
    watcher->watch("r1");
    ASSERT_TRUE(eventually([&] { return statusRequests() >= 4; }));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(watcher->watching(), std::vector<std::string>{"r1"});
    EXPECT_EQ(stored(), std::vector<std::string>{"r1"});
    // Ends the loop but keeps the stored id; the next round's watch() then starts a new loop for
    // r1.
    watcher->cancelAll();
    ASSERT_TRUE(eventually([&] { return finished(); }));
  }
  // A backend that is gone altogether.
  const std::size_t sleepsBefore = sleeper->inner.requested().size();
  server.stop();
  watcher->watch("r1");
  // A stopped server logs no requests, so progress is measured in waits: three more of them mean
  // that polling went on after failed tries.
  ASSERT_TRUE(eventually([&] { return sleeper->inner.requested().size() >= sleepsBefore + 3; }));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(stored(), std::vector<std::string>{"r1"});
  watcher->cancelAll();
}

TEST_F(NoteWatcherTest, AHungRequestHoldsTheWatchUntilCancelAll) {
  server.scriptAlways(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::hang));
  watcher->watch("r1");
  ASSERT_TRUE(held(server, 1));
  settle();
  EXPECT_EQ(watcher->watching(), std::vector<std::string>{"r1"});
  watcher->cancelAll();
  // Empty at once, with no turn of the event loop, although the server still holds the request.
  EXPECT_TRUE(watcher->watching().empty());
  settle();
  EXPECT_TRUE(events.empty());
  // Cancelling is not an outcome: no event goes out and the id stays for resumePending().
  EXPECT_EQ(stored(), std::vector<std::string>{"r1"});
  server.releaseHeld();
}

TEST_F(NoteWatcherTest, NotificationTitleFallsBackAndKeepsMarkup) {
  const struct {
    std::optional<std::string> title;  // none: the note cannot be fetched
    std::string notificationTitle;
  } cases[] = {
      {std::nullopt, "회의록이 준비됐어요"},
      {"   ", "회의록이 준비됐어요"},
      {"<b>분기</b> & 계획", kvz::MenuCopy::noteReady("<b>분기</b> & 계획")},
  };
  for (const auto& each : cases) {
    center.posts.clear();
    server.clearScripts();
    if (each.title) {
      putNote(server, "n1", *each.title);
    } else {
      server.script(routes::kNote, StandinReply::answer(500, R"({"error":"boom"})"));
    }
    server.script(routes::kRecordingStatus, status(R"({"status":"done","noteId":"n1"})"));
    watcher->watch("r1");
    ASSERT_TRUE(eventually([&] { return finished(); }));
    ASSERT_EQ(center.posts.size(), 1u);
    // The tags and the ampersand have to arrive as they are, neither stripped nor escaped.
    EXPECT_EQ(center.posts.front().title.toStdString(), each.notificationTitle);
    // The event carries the title unchanged, so the blank one keeps its three spaces here while
    // the notification uses the fallback text. A note that cannot be fetched gives an empty title.
    EXPECT_EQ(events.back(), MeetingJobEvent::noteReady("n1", each.title.value_or("")));
  }
}

TEST_F(NoteWatcherTest, UnallowedOrFailingNotificationsAreLogged) {
  putNote(server, "n1", "회의");
  // Without permission nothing is posted, but the ready event, the removal of the stored id and
  // the refresh of the recent notes still take place.
  watcher->setNotificationsAllowed([] { return false; });
  server.script(routes::kRecordingStatus, status(R"({"status":"done","noteId":"n1"})"));
  {
    // The inner scope ends this capture before the next one starts, so each check sees its own
    // lines.
    LogCapture log;
    watcher->watch("r1");
    ASSERT_TRUE(eventually([&] { return finished(); }));
    EXPECT_TRUE(log.contains("note ready, notifications not authorized, showing it in the menu instead"));
  }
  EXPECT_TRUE(center.posts.empty());
  EXPECT_EQ(events.back(), MeetingJobEvent::noteReady("n1", "회의"));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(server.requests(routes::kNotes).size(), 1u);

  watcher->setNotificationsAllowed([] { return true; });
  center.failure = NotificationError{NotificationError::Kind::noService, "no notification server"};
  server.script(routes::kRecordingStatus, status(R"({"status":"done","noteId":"n1"})"));
  LogCapture log;
  watcher->watch("r2");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_TRUE(log.contains("notification failed: no notification server"));
}

TEST_F(NoteWatcherTest, WatchingTwiceRunsOneLoop) {
  server.scriptAlways(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::hang));
  watcher->watch("r1");
  watcher->watch("r1");
  ASSERT_TRUE(held(server, 1));
  // Gives a second loop time to show itself by another request.
  settle();
  EXPECT_EQ(statusRequests(), 1u);
  EXPECT_EQ(watcher->watching(), std::vector<std::string>{"r1"});
  EXPECT_EQ(stored(), std::vector<std::string>{"r1"});
  watcher->cancelAll();
  server.releaseHeld();
}

TEST_F(NoteWatcherTest, ResumeRestartsExactlyTheStoredIdsWithAFreshSpan) {
  server.scriptAlways(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::hang));
  watcher->watch("r1");
  watcher->watch("r2");
  ASSERT_TRUE(held(server, 2));
  watcher->cancelAll();
  EXPECT_EQ(stored(), (std::vector<std::string>{"r1", "r2"}));
  server.releaseHeld();
  server.clearScripts();
  settle();

  // Far past the limit since the first watches began; the resumed ones measure from now.
  sleeper->clock->advance(3600s);
  server.clearLog();
  server.scriptAlways(routes::kRecordingStatus, status(kProcessing));
  const std::size_t sleepsBefore = sleeper->inner.requested().size();
  watcher->resumePending();
  // A second call right after the first must not start a second loop for either id.
  watcher->resumePending();
  EXPECT_EQ(watcher->watching(), (std::vector<std::string>{"r1", "r2"}));
  // No wait has begun yet, so sleepsBefore marks where the waits of the resumed loops start.
  ASSERT_EQ(sleeper->inner.requested().size(), sleepsBefore);
  ASSERT_TRUE(eventually([&] { return statusRequests() >= 6; }));
  watcher->cancelAll();
  settle();
  // Later waits last 3 s or more, so a 2 s wait marks the start of a loop. Two loops for each id
  // would give four of them.
  const auto sleeps = sleeper->inner.requested();
  // One loop per id: each begins with one 2 s wait.
  EXPECT_EQ(std::count(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), sleeps.end(), 2000ms), 2);
  // No loop gave up although the clock was moved on by 3600 s, twice the limit, so each span began
  // at resumePending().
  EXPECT_EQ(std::count(events.begin(), events.end(), MeetingJobEvent::watchGaveUp()), 0);
  EXPECT_EQ(stored(), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(NoteWatcherTest, ARestartResumesTheStoredIdsAsOneSegment) {
  server.scriptAlways(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::hang));
  watcher->watch("a/b?c");
  watcher->watch("r2");
  ASSERT_TRUE(held(server, 2));
  // The watcher goes first, its tasks are drained next, and only then does the client go. Together
  // this plays quitting with two requests under way.
  watcher.reset();
  drainDetachedTasks();
  client.reset();
  server.releaseHeld();
  // The released requests end on the server's threads; counting them as the new ones would race.
  ASSERT_TRUE(eventually([&] { return server.heldCount() == 0; }));
  server.clearScripts();
  server.clearLog();

  server.scriptAlways(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::hang));
  client = std::make_unique<APIClient>(baseUrl(), QString::fromStdString(server.model().issueToken()));
  watcher = makeWatcher();
  watcher->resumePending();
  ASSERT_TRUE(held(server, 2));
  // Sets, because the two requests may arrive in either order.
  std::set<std::string> targets;
  std::set<std::string> ids;
  for (const auto& request : server.requests(routes::kRecordingStatus)) {
    targets.insert(request.target);
    ids.insert(request.params.at(0));
  }
  EXPECT_EQ(ids, (std::set<std::string>{"a/b?c", "r2"}));
  // The slash and the question mark are percent-encoded, which keeps the id one path segment.
  // Unescaped, it would read as the path a/b with the query c.
  EXPECT_EQ(targets, (std::set<std::string>{"/v1/recordings/a%2Fb%3Fc", "/v1/recordings/r2"}));
  watcher->cancelAll();
  server.releaseHeld();
}

TEST(StoredNoteWatchesTest, IdsRoundTripThroughAFreshSettingsFile) {
  // Several of these ids mean something in a settings file: commas separate list entries, quotes
  // and outer spaces need escaping, and "@Invalid()" is how QSettings writes an invalid value.
  const std::vector<std::vector<std::string>> lists{
      {}, {"r1"}, {"a,b", "say \"hi\"", "회의-1", "x'y", "a/b?c"}, {"  spaced  ", "@Invalid()"}};
  for (const auto& list : lists) {
    QTemporaryDir dir;
    const UserDefaults defaults(dir.filePath("Welm.conf"));
    // Added first and removed last, so even the empty list is the result of writes, and the
    // removal has to keep the order of the others.
    StoredNoteWatches(defaults).add("gone");
    for (const auto& id : list) StoredNoteWatches(defaults).add(id);
    StoredNoteWatches(defaults).remove("gone");
    EXPECT_EQ(StoredNoteWatches(UserDefaults(dir.filePath("Welm.conf"))).ids(), list);
  }
}

TEST(StoredNoteWatchesTest, OtherValuesReadAsEmptyWithALogLine) {
  QTemporaryDir dir;
  const UserDefaults defaults(dir.filePath("Welm.conf"));
  // A number where a list of ids belongs is read as no ids, and the log tells of it.
  defaults.setValue("kvz.mac.pendingNoteWatches", 42);
  LogCapture log;
  EXPECT_TRUE(StoredNoteWatches(defaults).ids().empty());
  EXPECT_FALSE(log.lines().filter("NoteWatcher").isEmpty());
}

TEST_F(NoteWatcherTest, WithoutATokenNothingPollsAndTheStoredIdsStay) {
  // The watcher works on the client, so it is dropped before the client is replaced.
  watcher.reset();
  client = signedOutClient();
  watcher = makeWatcher();
  StoredNoteWatches(defaults()).add("r1");
  watcher->resumePending();
  // watch() stores the id even when it cannot poll, so r2 joins r1 for a later resumePending().
  watcher->watch("r2");
  settle();
  EXPECT_EQ(statusRequests(), 0u);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(stored(), (std::vector<std::string>{"r1", "r2"}));
  // Neither id is left as an open watch waiting for a token.
  EXPECT_TRUE(finished());
}

// A keychain that answers only when the test opens the gate.
class GatedSecretStore final : public SecretStore {
 public:
  explicit GatedSecretStore(std::shared_ptr<FakeSecretStore> inner) : inner_(std::move(inner)) {}
  QString name() const override { return inner_->name(); }
  // Only the lookup waits; storing and removing pass straight through. The test opens the gate
  // from its own thread, so lookup() has to run on another one, or neither would get any further.
  Lookup lookup(const Item& item) override {
    gate.pass();
    return inner_->lookup(item);
  }
  Result store(const Item& item, const QByteArray& secret) override { return inner_->store(item, secret); }
  Result remove(const Item& item) override { return inner_->remove(item); }
  Gate gate;

 private:
  std::shared_ptr<FakeSecretStore> inner_;
};

TEST_F(NoteWatcherTest, ATokenThatLoadsLateIsAwaitedBeforePolling) {
  auto secrets = std::make_shared<FakeSecretStore>();
  // Store the token the way the app does, through a client whose keychain answers at once.
  {
    auto writer = std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{secrets});
    APIClient signer(baseUrl(), APIClient::Storage{writer, defaults()});
    // The client's own load ends before the token is adopted, and keychainIdle() is awaited so
    // that the token has reached secrets before signer is destroyed.
    await(signer.tokenLoaded());
    await(signer.adoptToken(QString::fromStdString(server.model().issueToken())));
    await(signer.keychainIdle());
  }
  auto late = std::make_shared<GatedSecretStore>(secrets);
  auto keychain = std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{late});
  watcher.reset();
  client = std::make_unique<APIClient>(baseUrl(), APIClient::Storage{keychain, defaults()});
  watcher = makeWatcher();
  // A failed status is an outcome, so the watch ends with its first reply.
  server.scriptAlways(routes::kRecordingStatus, status(R"({"status":"failed"})"));
  StoredNoteWatches(defaults()).add("r1");
  watcher->resumePending();
  // Without this wait, the zero requests below could just mean that the lookup had not begun.
  ASSERT_TRUE(late->gate.waitUntilReached());
  settle();
  EXPECT_EQ(statusRequests(), 0u);
  late->gate.open();
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(events.back(), MeetingJobEvent::noteFailed(std::nullopt));
  EXPECT_TRUE(server.requests(routes::kRecordingStatus).front().hasHeader("authorization"));
}

TEST_F(NoteWatcherTest, CancelledDuringTheReadyStepsNotifiesOnceAfterResume) {
  putNote(server, "n1", "회의");
  // This reply answers every poll, while the stalled note reply is used once. After resuming, the
  // same recording therefore leads to a note that can be fetched.
  server.scriptAlways(routes::kRecordingStatus, status(R"({"status":"done","noteId":"n1"})"));
  server.script(routes::kNote, StandinReply::withFault(StandinReply::Fault::hang));
  watcher->watch("r1");
  ASSERT_TRUE(held(server, 1));
  watcher->cancelAll();
  settle();
  // The note's answer arrives after the cancellation and must lead to nothing: the stage event
  // sent before stays the only one.
  server.releaseHeld();
  settle();
  EXPECT_EQ(events, std::vector<MeetingJobEvent>{MeetingJobEvent::stage("r1", std::nullopt)});
  EXPECT_TRUE(center.posts.empty());
  // The id is still stored because the ready steps did not finish, so resuming can run them again.
  EXPECT_EQ(stored(), std::vector<std::string>{"r1"});

  watcher->resumePending();
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(center.posts.size(), 1u);
  EXPECT_EQ(std::count(events.begin(), events.end(), MeetingJobEvent::noteReady("n1", "회의")), 1);
  EXPECT_TRUE(stored().empty());
}

TEST_F(NoteWatcherTest, RefreshRecentKeepsTheFirstFive) {
  // Seven notes, n0 to n6; with the newest first, the five that are kept run from n6 to n2.
  for (int i = 0; i < 7; ++i) putNote(server, "n" + std::to_string(i), "회의 " + std::to_string(i));
  await(watcher->refreshRecent());
  ASSERT_EQ(watcher->recentNotes().size(), 5u);
  // The stand-in lists newest first; the order received is kept.
  EXPECT_EQ(watcher->recentNotes().front().id, "n6");
  EXPECT_EQ(watcher->recentNotes().back().id, "n2");

  server.script(routes::kNotes, StandinReply::answer(500, R"({"error":"boom"})"));
  await(watcher->refreshRecent());
  // A failed refresh leaves the notes from the last good one in place.
  EXPECT_EQ(watcher->recentNotes().size(), 5u);

  server.clearLog();
  watcher.reset();
  client = signedOutClient();
  watcher = makeWatcher();
  // Signed out, a refresh sends no request and leaves the new watcher's list empty.
  await(watcher->refreshRecent());
  EXPECT_TRUE(watcher->recentNotes().empty());
  EXPECT_TRUE(server.requests(routes::kNotes).empty());
}

TEST_F(NoteWatcherTest, AFailedFirstLoadIsNotNoNotesAndLoadsAgainOnlyAfterAFailure) {
  putNote(server, "n1", "회의 1");
  int changes = 0;
  // The signal is due for a failure too: the list is empty before and after, but
  // recentNotesFailed() becomes true.
  QObject::connect(watcher.get(), &NoteWatcher::recentNotesChanged, [&] { ++changes; });
  server.script(routes::kNotes, StandinReply::answer(502, "bad gateway", "text/plain"));
  await(watcher->refreshRecent());
  EXPECT_TRUE(watcher->recentNotes().empty());
  EXPECT_TRUE(watcher->recentNotesFailed());
  EXPECT_EQ(changes, 1);

  // The backend is back; the popover opens.
  server.clearLog();
  // The log was cleared just before, so the single request counted below is this retry.
  watcher->refreshRecentIfFailed();
  ASSERT_TRUE(eventually([&] { return !watcher->recentNotes().empty(); }));
  EXPECT_FALSE(watcher->recentNotesFailed());
  EXPECT_EQ(watcher->recentNotes().front().id, "n1");
  EXPECT_EQ(server.requests(routes::kNotes).size(), 1u);

  // Without a failure, opening the popover asks nothing.
  watcher->refreshRecentIfFailed();
  // Gives an unwanted request time to reach the log.
  settle();
  EXPECT_EQ(server.requests(routes::kNotes).size(), 1u);
}

TEST_F(NoteWatcherTest, RegistersTheThreeCategoriesInOneCall) {
  watcher->registerCategories();
  // A single registration holds all three categories. The first id is the one that a ready note's
  // notification carries as its category.
  ASSERT_EQ(center.registrations.size(), 1u);
  const QList<NotificationCategory> expected{
      {"welm.note.ready", {{"welm.note.open", "회의록 열기"}}},
      {"welm.meeting.prompt.start", {{"welm.meeting.start", "녹음 시작"}}},
      {"welm.meeting.prompt.stop", {{"welm.meeting.stop", "녹음 종료"}}},
  };
  EXPECT_EQ(center.registrations.front(), expected);
}

}  // namespace
}  // namespace welm::test
