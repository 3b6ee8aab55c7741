#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AwaitTask.h"
#include "CLI/E2ECLI.h"
#include "CLI/E2EOptions.h"
#include "FakeSecretStore.h"
#include "StandinServer.h"
#include "TemporaryDataHome.h"

namespace {

using namespace std::chrono_literals;
using welm::E2ECLI;
using welm::E2EOptions;
using welm::standin::StandinReply;
namespace routes = welm::standin::routes;
using Json = kvz::Json;

// A sleeper whose sleeps take no real time: each one moves a shared fake clock on by its length.
class SteppingSleeper final : public welm::Sleeper {
 public:
  // The pointer must not be null: sleep writes through it, and whoever holds the same pointer sees
  // the clock move.
  explicit SteppingSleeper(std::shared_ptr<E2ECLI::Clock::time_point> now) : now_(std::move(now)) {}

  QCoro::Task<bool> sleep(std::chrono::milliseconds duration, welm::CancelToken) override {
    requested.push_back(duration);
    *now_ += duration;
    // The cancel token is ignored, so a sleep here is never cut short.
    co_return true;
  }

  // Kept in the order asked for and never cleared, so several watches within one test add to the
  // same list.
  std::vector<std::chrono::milliseconds> requested;

 private:
  std::shared_ptr<E2ECLI::Clock::time_point> now_;
};

TEST(E2EOptions, ReadsEveryFlagAndFallsBackToDefaults) {
  // The program name and the mode flag are passed as on a real command line; neither changes an
  // option.
  const E2EOptions defaults = E2EOptions::parse({"welm", "--e2e-test"});
  EXPECT_EQ(defaults.api, QUrl("http://127.0.0.1:8787/"));
  EXPECT_EQ(defaults.durationSeconds, 3);
  EXPECT_EQ(defaults.timeoutSeconds, 120);
  EXPECT_EQ(defaults.noteTimeoutSeconds, 120);
  // These four are tested for presence, and the whole expression is false only if all of them are
  // absent.
  EXPECT_FALSE(defaults.pairCode || defaults.audio || defaults.localId || defaults.jsonOut);
  EXPECT_FALSE(defaults.signOut || defaults.listingsOnly || defaults.watchNote);

  const E2EOptions all = E2EOptions::parse({"welm", "--e2e-test", "--api", "https://api.example.com/base", "--pair-code",
                                            "abcd-2345", "--sign-out", "--audio", "a.m4a", "--local-id", "x1",
                                            "--duration-min", "2", "--status", "--timeout", "0", "--watch-note",
                                            "--note-timeout", "1e1", "--json-out", "r.json"});
  EXPECT_EQ(all.api, QUrl("https://api.example.com/base"));
  EXPECT_EQ(all.pairCode, "abcd-2345");
  EXPECT_TRUE(all.signOut && all.listingsOnly && all.watchNote);
  EXPECT_EQ(all.audio, "a.m4a");
  EXPECT_EQ(all.localId, "x1");
  // The flag counts minutes and the option seconds: 2 * 60 = 120.
  EXPECT_EQ(all.durationSeconds, 120);
  // A zero that was given is kept; it does not fall back to the default of 120.
  EXPECT_EQ(all.timeoutSeconds, 0);
  // Exponent notation is accepted: 1e1 is 10.
  EXPECT_EQ(all.noteTimeoutSeconds, 10);
  EXPECT_EQ(all.jsonOut, "r.json");
  // A second spelling that sets the same option as --status, here without a program name in front.
  EXPECT_TRUE(E2EOptions::parse({"--enqueue-only"}).listingsOnly);
}

TEST(E2EOptions, UnusableValuesCountAsAbsent) {
  struct Case {
    const char* name;
    welm::cli::Arguments arguments;
  };
  // Every row must leave the defaults in place, so one set of expectations serves them all. A
  // number has to parse as a whole: "2m" and " 5" are both refused. In the last row the first
  // --timeout is followed by another flag and so has no value, and the later "--timeout 7" is not
  // looked at.
  const std::vector<Case> cases = {
      {"value is the next flag", {"--api", "--status", "--duration-min", "--x", "--timeout", "--x", "--local-id", "--x"}},
      {"flag is last", {"--timeout"}},
      {"unparseable values", {"--api", "not a url", "--duration-min", "2m", "--timeout", " 5", "--note-timeout", ""}},
      {"relative address", {"--api", "/v1"}},
      {"first occurrence decides", {"--timeout", "--api", "--timeout", "7", "--api", "https://x.example"}},
  };
  for (const Case& c : cases) {
    const E2EOptions options = E2EOptions::parse(c.arguments);
    EXPECT_EQ(options.api, E2EOptions::defaultApi()) << c.name;
    EXPECT_EQ(options.durationSeconds, 3) << c.name;
    EXPECT_EQ(options.timeoutSeconds, 120) << c.name;
    EXPECT_EQ(options.noteTimeoutSeconds, 120) << c.name;
    EXPECT_FALSE(options.localId) << c.name;
  }
}

TEST(E2EOptions, LocalIdMustBeOnePlainPathComponent) {
  // Only "." and ".." are special as path components, so three dots pass as an ordinary name.
  for (const char* good : {"e2e-1700000000", "20250101-120000-AB12", "a.b_c-d", "...", "x"}) {
    EXPECT_TRUE(E2EOptions::isSafeLocalId(good)) << good;
  }
  // Besides separators and the two special names, spaces, letters outside ASCII and a trailing
  // newline are refused. A pattern whose end anchor also matches before a final newline would let
  // the last one through.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a b", "회의", "a\\b", "x\n"}) {
    EXPECT_FALSE(E2EOptions::isSafeLocalId(bad)) << bad;
  }
  EXPECT_TRUE(E2EOptions::defaultLocalId().starts_with("e2e-"));
}

TEST(E2ECLI, NoteDelaysGrowByHalvesUpToTwoSeconds) {
  std::vector<long long> delays;
  // Counted in nanoseconds so that the fourth step stays exact: 1.125 s * 1.5 = 1.6875 s. The
  // fifth would be 2.53125 s and is held at 2 s, where it stays.
  std::chrono::nanoseconds delay = E2ECLI::kFirstNoteDelay;
  for (int i = 0; i < 7; ++i) {
    delays.push_back(delay.count());
    delay = E2ECLI::nextNoteDelay(delay);
  }
  EXPECT_EQ(delays, (std::vector<long long>{500'000'000, 750'000'000, 1'125'000'000, 1'687'500'000, 2'000'000'000,
                                            2'000'000'000, 2'000'000'000}));
}

TEST(E2ECLI, DescribesCasesWithTheirPayload) {
  using Problem = kvz::PairingCodeInput::Problem;
  // The case name comes first and its payload follows in brackets, with a label where it has one.
  // Texts are quoted, and a case without payload is the bare name.
  EXPECT_EQ(E2ECLI::describe(Problem::tooShort(7)), "tooShort(have: 7)");
  EXPECT_EQ(E2ECLI::describe(Problem::tooLong(9)), "tooLong(have: 9)");
  EXPECT_EQ(E2ECLI::describe(Problem::badCharacter("O")), "badCharacter(\"O\")");
  EXPECT_EQ(E2ECLI::describe(Problem::empty()), "empty");

  using Result = welm::UploadStore::EnqueueResult;
  kvz::PendingUploadManifest manifest;
  manifest.fileName = "pending-a.m4a";
  manifest.durationMin = 0.05;
  EXPECT_EQ(E2ECLI::describe(Result::queued(manifest)),
            "queued(PendingUploadManifest(fileName: \"pending-a.m4a\", durationMin: 0.05))");
  // Payloads nest: the block inside the result is described by the same rules.
  EXPECT_EQ(E2ECLI::describe(Result::duplicate(kvz::UploadLedger::EnqueueBlock::alreadyAdmitted("rec-1"))),
            "duplicate(alreadyAdmitted(recordingId: \"rec-1\"))");
  EXPECT_EQ(E2ECLI::describe(Result::failed("디스크가 가득 찼어요")), "failed(\"디스크가 가득 찼어요\")");
}

TEST(E2ECLI, ManifestRowsFillAbsentTextsWithEmptyOnes) {
  kvz::PendingUploadManifest bare;
  bare.fileName = "pending-x1.m4a";
  bare.durationMin = 2;
  // The local id is what stands between "pending-" and ".m4a", so pending-x1.m4a gives x1. The
  // comparison covers the whole object, so each key must be there even when its value is empty.
  EXPECT_EQ(E2ECLI::manifestRow(bare), (Json{{"fileName", "pending-x1.m4a"}, {"localId", "x1"}, {"durationMin", 2.0},
                                              {"recordingId", ""}, {"uploadDone", false}, {"lastFailure", ""}}));
  kvz::PendingUploadManifest full = bare;
  full.fileName = "odd.m4a";  // no local id in it
  full.recordingId = "rec-9";
  full.uploadDone = true;
  full.lastFailure = "quota_exceeded";
  const Json row = E2ECLI::manifestRow(full);
  EXPECT_EQ(row["localId"], "");
  EXPECT_EQ(row["recordingId"], "rec-9");
  EXPECT_EQ(row["uploadDone"], true);
  EXPECT_EQ(row["lastFailure"], "quota_exceeded");
}

TEST(E2ECLI, LedgerSnapshotIsEmptyWhenTheLedgerIsMissingOrUnreadable) {
  // Has to exist before the first ledger call, so that the store works in a temporary home and not
  // in the user's.
  welm::test::TemporaryDataHome home;
  const Json empty{{"admitted", Json::object()}, {"queued", Json::object()}};
  EXPECT_EQ(E2ECLI::ledgerSnapshot(), empty);

  const auto ledgerFile = welm::UploadStore::directory() / "ledger.json";
  // One text lacks "queued", one is not JSON, and one has a number where a recording id belongs. A
  // single bad entry empties the whole snapshot; nothing is salvaged from the rest.
  for (const char* unreadable : {"{\"admitted\":{}}", "not json", "{\"admitted\":{\"a\":1},\"queued\":{}}"}) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // snapshot reads it.
    std::ofstream(ledgerFile, std::ios::trunc) << unreadable;
    EXPECT_EQ(E2ECLI::ledgerSnapshot(), empty) << unreadable;
  }
  // The file still holds the last unreadable text here. The store starts over from an empty
  // ledger, so only the two new entries show up below.
  welm::UploadStore::markAdmitted("a", "rec-1");
  welm::UploadStore::updateLedger([](kvz::UploadLedger& ledger) { ledger.markQueued("b", "pending-b.m4a"); });
  EXPECT_EQ(E2ECLI::ledgerSnapshot(),
            (Json{{"admitted", {{"a", "rec-1"}}}, {"queued", {{"b", "pending-b.m4a"}}}}));
}

// The note watch against the stand-in, with scripted status answers and sleeps on a fake clock.
class E2ENoteWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    // Built after the start, since it needs the running server's address and a token that the
    // server's own model has issued.
    client_ = std::make_shared<welm::APIClient>(QUrl(QString::fromStdString(server_.baseUrl() + "/")),
                                                QString::fromStdString(server_.model().issueToken()));
  }

  // Each call queues one more answer; the polls use them up in the order they were queued.
  void scriptStatus(const std::string& body) {
    server_.script(routes::kRecordingStatus, StandinReply::answer(200, body));
  }

  Json watch(double timeoutSeconds) {
    return welm::test::await(E2ECLI::watchNote(client_, "rec-7", timeoutSeconds, environment_));
  }

  std::vector<std::chrono::milliseconds> sleeps() const { return sleeper_->requested; }

  welm::standin::StandinServer server_;
  std::shared_ptr<welm::APIClient> client_;
  // Must stay declared before sleeper_ and environment_: members are initialized in declaration
  // order, and both of those copy this pointer.
  std::shared_ptr<E2ECLI::Clock::time_point> now_ = std::make_shared<E2ECLI::Clock::time_point>();
  std::shared_ptr<SteppingSleeper> sleeper_ = std::make_shared<SteppingSleeper>(now_);
  QTemporaryDir config_;
  // The clock function reads the shared time point afresh on each call, so it sees every sleep.
  // Tokens go to a fake store and settings to a file in a temporary folder.
  E2ECLI::Environment environment_{
      welm::APIClient::Storage{std::make_shared<welm::KeychainTokenStore>(std::vector<std::shared_ptr<welm::SecretStore>>{
                                   std::make_shared<welm::test::FakeSecretStore>()}),
                               welm::UserDefaults(config_.filePath("Welm.conf"))},
      sleeper_, [now = now_] { return *now; }};
};

TEST_F(E2ENoteWatch, ReadyOnTheThirdPollAfterWaitsOfHalfASecondAndThreeQuarters) {
  scriptStatus(R"({"status":"uploading"})");
  scriptStatus(R"({"status":"processing","stage":"transcribing"})");
  scriptStatus(R"({"status":"done","noteId":"note-seed"})");
  const Json found = watch(120);
  // Only the status becomes a step; the "transcribing" stage of the second answer leaves no trace.
  EXPECT_EQ(found["statusSteps"], (Json{"uploading", "processing", "done"}));
  EXPECT_EQ(found["recordingStatus"], "done");
  EXPECT_EQ(found["noteId"], "note-seed");
  EXPECT_EQ(found["noteTitle"], "Kickoff with the design team");
  EXPECT_EQ(found["notificationTitle"], "회의록이 준비됐어요, Kickoff with the design team");
  EXPECT_FALSE(found.contains("failureReason"));
  // Three polls but two waits, as the first poll is made at once.
  EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 750ms}));
  const auto polls = server_.requests(routes::kRecordingStatus);
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].target, "/v1/recordings/rec-7");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(polls[0].header("authorization").value_or("").rfind("Bearer standin-", 0), 0u);
}

TEST_F(E2ENoteWatch, FailedPollsAreNotRecordedAndTheDeadlineEndsTheWatch) {
  server_.scriptAlways(routes::kRecordingStatus, StandinReply::answer(404, R"({"error":"recording_not_found"})"));
  const Json found = watch(10);
  EXPECT_EQ(found, (Json{{"statusSteps", Json::array()}}));
  // 0.5 + 0.75 + 1.125 + 1.688 + 2 + 2 + 2 s passes the 10-second deadline.
  EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 750ms, 1125ms, 1688ms, 2000ms, 2000ms, 2000ms}));
  // After six sleeps the clock stands at 8.063 s, so a seventh poll is made; the seventh sleep
  // takes it to 10.063 s and no eighth follows.
  EXPECT_EQ(server_.requests(routes::kRecordingStatus).size(), 7u);
}

TEST_F(E2ENoteWatch, UnreadableAnswersAndDoneWithoutNoteKeepPolling) {
  // The garbage body and the unknown status are skipped without a step. "done" without a note id
  // is recorded but does not end the watch, which is why "done" appears twice below.
  server_.script(routes::kRecordingStatus, StandinReply::withFault(StandinReply::Fault::garbageBody));
  scriptStatus(R"({"status":"bogus"})");
  scriptStatus(R"({"status":"done"})");
  scriptStatus(R"({"status":"done","noteId":"note-gone"})");
  const Json found = watch(120);
  EXPECT_EQ(found["statusSteps"], (Json{"done", "done"}));
  EXPECT_EQ(found["noteId"], "note-gone");
  // The note itself cannot be fetched: the watch still ends on ready, without a title.
  EXPECT_FALSE(found.contains("noteTitle"));
  EXPECT_FALSE(found.contains("notificationTitle"));
  EXPECT_EQ(sleeps().size(), 3u);
}

TEST_F(E2ENoteWatch, FailedAndCancelledRecordingsEndTheWatchWithTheirReason) {
  struct Case {
    const char* body;
    const char* status;
    const char* reason;
  };
  for (const Case& c : {Case{R"({"status":"failed","failureReason":{"category":"audio","message":"소리가 없어요"}})",
                             "failed", "소리가 없어요"},
                        Case{R"({"status":"failed"})", "failed", ""},
                        Case{R"({"status":"cancelled"})", "cancelled", ""}}) {
    // One answer per case is enough, because each of these states ends the watch on its first
    // poll. The queue is then empty again for the next case.
    scriptStatus(c.body);
    const Json found = watch(120);
    EXPECT_EQ(found["statusSteps"], (Json{c.status})) << c.body;
    EXPECT_EQ(found["recordingStatus"], c.status) << c.body;
    // Without a reason in the answer the key is still present, holding an empty text.
    EXPECT_EQ(found["failureReason"], c.reason) << c.body;
    EXPECT_FALSE(found.contains("noteId")) << c.body;
  }
  // The list is never cleared, so this covers all three watches.
  EXPECT_TRUE(sleeps().empty());
}

TEST_F(E2ENoteWatch, NoTimeMeansNoPoll) {
  // NaN compares false with everything, so a deadline check has to be written in a way that also
  // treats it as no time left.
  for (const double timeout : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(watch(timeout), (Json{{"statusSteps", Json::array()}})) << timeout;
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
