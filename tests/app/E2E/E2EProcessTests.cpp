// The real `welm --e2e-test` against the stand-in backend on 127.0.0.1, each run in its own
// process with private HOME and XDG folders. The keychain is unreachable for these children (a
// session bus address that leads nowhere), so a pairing holds only for the run that made it and
// the shared test keyring stays untouched; one scenario uses the real Secret Service on purpose.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "API/KeychainTokenStore.h"
#include "ChildProcess.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "RealKeychainLock.h"
#include "ServiceGuard.h"
#include "StandinServer.h"

namespace {

using namespace std::chrono_literals;
using welm::standin::StandinReply;
namespace routes = welm::standin::routes;
namespace fs = std::filesystem;
using Json = kvz::Json;

constexpr const char* kWelm = WELM_BINARY_DIR "/Welm/welm";
constexpr const char* kStorageBase = "https://storage.welm.invalid";
constexpr const char* kUserId = "standin-user-0001";

// A file that cannot be opened reads as an empty string, with no error. Tests that rely on the
// content therefore check a size or the list of pending files as well.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first: the byte 0x3c gives digits[3] and then digits[12], so "3c".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xf];
  }
  return hex;
}

// The status stays empty when the program did not start. An empty optional equals neither 0 nor 1,
// so a check of the exit code then fails instead of reading a made-up value.
struct WelmRun {
  std::optional<int> status;
  std::string output;  // standard output, whole
  std::string errors;  // standard error, whole
  Json report;         // the output read as JSON; null when it is not
};

class E2EProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(server_.start());
    // Storage addresses name a host that does not exist; the development storage rewrite must
    // bring the upload back to the stand-in.
    server_.model().setStorageBase(kStorageBase);
    // Only the base folders are made here. What lies below them is left to the program, so a test
    // can check that a run created no uploads folder.
    for (const char* folder : {"home", "config", "data", "cache", "state"}) fs::create_directories(path(folder));
  }

  fs::path path(const std::string& name) const { return fs::path(root_.path().toStdString()) / name; }
  fs::path uploads() const { return path("data") / "Welm" / "uploads"; }
  fs::path recordings() const { return path("data") / "Welm" / "recordings"; }
  // The closing slash matters: the report repeats the --api argument as given and is compared with
  // this same string.
  std::string api() const { return server_.baseUrl() + "/"; }

  // The audio the runs enqueue: bytes that stand for a recording (the queue does not decode them).
  fs::path someAudio(const std::string& name = "meeting.m4a", std::size_t size = 48 * 1024) const {
    std::string bytes(size, '\0');
    // The bytes depend only on the index, so two calls with the same size write the same content.
    // Index 1 gives 131, index 2 gives 262 & 0xff = 6, and index 7 gives (917 + 1) & 0xff = 150.
    // The i / 7 term keeps the pattern from repeating every 256 bytes; it repeats after 7 * 256 =
    // 1792.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const fs::path file = path(name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is handed out.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // Runs welm with `arguments`; with `realKeychain` the child keeps the session bus of the test
  // services (and with it the Secret Service).
  WelmRun welm(const std::vector<std::string>& arguments, bool realKeychain = false) {
    // Counting up first gives stderr-1.txt for the first run and a new file for each later one, so
    // the error output of earlier runs in the same test is not overwritten.
    const fs::path errors = path("stderr-" + std::to_string(++runs_) + ".txt");
    // The shell only redirects standard error to a file, which keeps it out of the JSON on
    // standard output. It takes kWelm as $0 and the rest as "$@"; the quotes keep an empty
    // argument, such as the one after --local-id, as an argument of its own. Because of exec, welm
    // replaces the shell and the status waited for is its own.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$WELM_TEST_STDERR\"", kWelm};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    welm::test::ChildProcess::Environment environment{
        {"HOME", path("home").string()},           {"XDG_CONFIG_HOME", path("config").string()},
        {"XDG_DATA_HOME", path("data").string()},  {"XDG_CACHE_HOME", path("cache").string()},
        {"XDG_STATE_HOME", path("state").string()}, {"WELM_DEV_STORAGE_BASE", server_.baseUrl()},
        {"WELM_TEST_STDERR", errors.string()},
    };
    // The fixture makes no socket under this name, so a connection to the bus fails. With
    // realKeychain the variable is left out of the list.
    if (!realKeychain) environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-bus").string());

    WelmRun run;
    auto child = welm::test::ChildProcess::start(argv, environment);
    if (!child) {
      ADD_FAILURE() << "welm did not start";
      return run;
    }
    // One limit for the whole output, not for each line: after 30 s of output the next read may
    // wait 60 s at most.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (const auto line = child->readLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
      // Lines arrive without their line feed, so it is put back here. The output therefore ends in
      // a line feed, which the comparison with the --json-out copy takes into account.
      run.output += *line + "\n";
    }
    run.status = child->wait(5s);
    // Read after the wait, so that the child has had the chance to write its last messages.
    run.errors = readFile(errors);
    try {
      // The whole of standard output has to be one JSON value. A single stray line printed there
      // makes the parse throw, which fails the test and leaves the report null.
      run.report = kvz::json::parse(run.output);
    } catch (const kvz::JsonDecodeError&) {
      ADD_FAILURE() << "not a JSON report: " << run.output << "\nstderr: " << run.errors;
    }
    return run;
  }

  // welm paired with the stand-in for this one run.
  WelmRun pairedWelm(std::vector<std::string> arguments) {
    // The common arguments go in front of the test's own. The vector is a copy, so the caller's
    // list does not change. Since a pairing is lost when its run ends, each call pairs again and
    // adds its own device-pair request to the log.
    arguments.insert(arguments.begin(), {"--e2e-test", "--api", api(), "--pair-code", "ABCD-2345"});
    return welm(arguments);
  }

  // Lists the audio files as well as the .json files beside them; names without the prefix are
  // passed over.
  std::vector<std::string> pendingFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overloads a missing uploads folder gives an empty list instead of an
    // exception. Runs that fail early never make that folder, so this is a normal case.
    for (fs::directory_iterator it(uploads(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("pending-")) names.push_back(name);
    }
    // Directory order is unspecified, and the tests compare with lists in a fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> requestRoutes() const {
    std::vector<std::string> seen;
    for (const auto& request : server_.requests()) seen.push_back(request.route);
    return seen;
  }

  // Members are destroyed in reverse order, so the server goes first and the folder tree is
  // removed last.
  QTemporaryDir root_;
  welm::standin::StandinServer server_;
  int runs_ = 0;
};

TEST_F(E2EProcess, UploadsARealRecordingAndWatchesItsNote) {
  // A real two-channel AAC recording, made by this program's own capture test.
  const fs::path captured = path("capture") / "out.m4a";
  const WelmRun capture = welm({"--capture-test", "2", captured.string(), "--synthetic"});
  ASSERT_EQ(capture.status, 0) << capture.output << capture.errors;
  // The default turns a missing key into an empty string, which the next assertion reports.
  const std::string sessionId = capture.report.value("sessionId", "");
  ASSERT_FALSE(sessionId.empty());
  // The folder has to exist at this point, or the check at the end that it is gone would prove
  // nothing.
  ASSERT_TRUE(fs::is_directory(recordings() / sessionId));
  const std::string audio = readFile(captured);
  ASSERT_GT(audio.size(), 1000u);

  // Using the capture's session id as the local id ties the upload to the folder under recordings,
  // which is how that folder can be released once the backend has the audio.
  const WelmRun run = pairedWelm({"--audio", captured.string(), "--local-id", sessionId, "--watch-note"});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const Json& report = run.report;
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["mode"], "e2e");
  EXPECT_EQ(report["api"], api());
  EXPECT_EQ(report["userId"], kUserId);
  EXPECT_EQ(report["uploadDir"], uploads().string());
  EXPECT_EQ(report["remainingMinutes"], 300.0);
  EXPECT_EQ(report["localId"], sessionId);
  EXPECT_EQ(report["enqueue"], "queued(PendingUploadManifest(fileName: \"pending-" + sessionId +
                                   ".m4a\", durationMin: 0.05))");
  // "queued" is the state before the queue is driven, "queuedAfter" the state when the run ends:
  // here one item, then none.
  ASSERT_EQ(report["queued"].size(), 1u);
  EXPECT_EQ(report["queued"][0]["localId"], sessionId);
  EXPECT_EQ(report["ledger"]["queued"][sessionId], "pending-" + sessionId + ".m4a");

  ASSERT_EQ(report["admitted"].size(), 1u);
  const std::string recordingId = report["admitted"][0]["recordingId"];
  EXPECT_EQ(report["admitted"][0]["file"], "pending-" + sessionId + ".m4a");
  EXPECT_EQ(report["failures"], Json::array());
  EXPECT_EQ(report["queuedAfter"], Json::array());
  // The session id has moved from one half of the ledger to the other. Under "queued" it pointed
  // to the pending file; under "admitted" it points to the backend's recording id.
  EXPECT_EQ(report["ledgerAfter"], (Json{{"admitted", {{sessionId, recordingId}}}, {"queued", Json::object()}}));

  // Three processing stages, then the note.
  EXPECT_EQ(report["statusSteps"], (Json{"processing", "processing", "processing", "done"}));
  EXPECT_EQ(report["recordingStatus"], "done");
  const auto recording = server_.model().recording(recordingId);
  ASSERT_TRUE(recording && recording->noteId);
  EXPECT_EQ(report["noteId"], *recording->noteId);
  const std::string title = server_.model().note(*recording->noteId).value()["title"];
  EXPECT_EQ(report["noteTitle"], title);
  EXPECT_EQ(report["notificationTitle"], "회의록이 준비됐어요, " + title);

  // The storage got exactly the file, as audio, without the bearer token.
  EXPECT_EQ(recording->uploadSha256, sha256Hex(audio));
  const auto puts = server_.requests(routes::kStoragePut);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("content-type"), "audio/mp4");
  EXPECT_FALSE(puts[0].hasHeader("authorization"));
  EXPECT_EQ(recording->completeBody.value()["durationMin"], 0.05);

  // The exchange in order; the status polls waited 0.5, 0.75 and 1.125 s.
  EXPECT_EQ(requestRoutes(),
            (std::vector<std::string>{routes::kDevicePair, routes::kMe, routes::kCreateRecording, routes::kStoragePut,
                                      routes::kCompleteRecording, routes::kRecordingStatus, routes::kRecordingStatus,
                                      routes::kRecordingStatus, routes::kRecordingStatus, routes::kNote}));
  const auto polls = server_.requests(routes::kRecordingStatus);
  // Each wait is 1.5 times the one before: 500, 750, 1125. Three waits lie between the four polls.
  const std::vector<std::chrono::milliseconds> waits{500ms, 750ms, 1125ms};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // Only a lower bound is checked, so a slow machine cannot fail this. The 5 ms allow for uneven
    // arrival: the first gap has to be at least 495 ms.
    EXPECT_GE(polls[i + 1].arrivedAt - polls[i].arrivedAt, waits[i] - 5ms) << "wait " << i;
  }

  // The backend has it: the session folder is released and the pending files are gone.
  EXPECT_FALSE(fs::exists(recordings() / sessionId));
  EXPECT_EQ(pendingFiles(), std::vector<std::string>{});
}

TEST_F(E2EProcess, NotSignedInReportsExactlyThatAndSendsNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--e2e-test", "--api", api(), "--status"},
        std::vector<std::string>{"--e2e-test", "--api", api(), "--sign-out"},
        std::vector<std::string>{"--e2e-test", "--api", api(), "--audio", someAudio().string()}}) {
    const WelmRun run = welm(arguments);
    EXPECT_EQ(run.status, 1) << arguments.back();
    // The whole object is compared, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(run.report, (Json{{"hasToken", false}, {"userId", ""}, {"keychain", false}, {"ok", false},
                                {"error", "not signed in"}}))
        << arguments.back();
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(pendingFiles(), std::vector<std::string>{});

  // A pairing whose token could not be kept leaves the user id behind; the report shows it.
  ASSERT_EQ(pairedWelm({"--status"}).status, 0);
  // The paired run has sent requests of its own; without this the last check would count them.
  server_.clearLog();
  const WelmRun after = welm({"--e2e-test", "--api", api(), "--status"});
  EXPECT_EQ(after.status, 1);
  // Only the user id differs from the reports above, which shows that it is kept outside the
  // keychain.
  EXPECT_EQ(after.report, (Json{{"hasToken", false}, {"userId", kUserId}, {"keychain", false}, {"ok", false},
                                {"error", "not signed in"}}));
  EXPECT_TRUE(server_.requests().empty());
}

// None of these runs is paired, and yet none reports "not signed in". The checks of the code and
// the local id thus come before the look at the stored token.
TEST_F(E2EProcess, BadArgumentsFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Hyphens do not count towards the length: "abcd-2345-6" leaves nine characters where eight are
  // wanted. "ABCDO234" has the right length and fails on the letter O alone. A local id becomes
  // part of a file name and names a folder under recordings, so "..", a slash and an empty id are
  // refused, even when the audio file exists.
  const std::vector<Case> cases = {
      {{"--pair-code", "ABCD234"}, "pairing code rejected locally: tooShort(have: 7)"},
      {{"--pair-code", "abcd-2345-6"}, "pairing code rejected locally: tooLong(have: 9)"},
      {{"--pair-code", "ABCDO234"}, "pairing code rejected locally: badCharacter(\"O\")"},
      {{"--local-id", "..", "--audio", someAudio().string()}, "bad --local-id"},
      {{"--local-id", "a/b"}, "bad --local-id"},
      {{"--local-id", ""}, "bad --local-id"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--e2e-test", "--api", api()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const WelmRun run = welm(arguments);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.report, (Json{{"ok", false}, {"error", c.error}})) << c.error;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(uploads()));
}

TEST_F(E2EProcess, PairingRefusedByTheBackendEndsTheRun) {
  // The error text is built from the answer's message, not from its error code.
  server_.script(routes::kDevicePair, StandinReply::answer(400, R"({"error":"pairing_code_expired","message":"만료됐어요"})"));
  const WelmRun run = pairedWelm({"--status"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, (Json{{"ok", false}, {"error", "device-pair failed: 만료됐어요"}}));
  EXPECT_EQ(requestRoutes(), std::vector<std::string>{routes::kDevicePair});
}

TEST_F(E2EProcess, MissingAudioGivesTheTwoKeyReport) {
  const fs::path copy = path("report.json");
  // The relative path is resolved against the working directory, which the child shares with this
  // test, and "such/.." cancels out. The reported path is therefore <current folder>/no/file.m4a,
  // although no folder named "no" is needed.
  const WelmRun run = pairedWelm({"--audio", "no/such/../file.m4a", "--json-out", copy.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, (Json{{"ok", false}, {"error", "no such audio: " + (fs::current_path() / "no/file.m4a").string()}}));
  // The file is looked for only after the pairing and the account request have gone through.
  EXPECT_EQ(requestRoutes(), (std::vector<std::string>{routes::kDevicePair, routes::kMe}));
  // The copy holds the printed report without its line feed.
  EXPECT_EQ(readFile(copy) + "\n", run.output);
}

// Three runs share one data folder: the first finds the queue empty, the second puts an item in
// and the third meets that item again in a new process.
TEST_F(E2EProcess, ListingsOnlyRunsMakeNoUploadAndTheSameIdTwiceIsADuplicate) {
  const fs::path audio = someAudio();
  const WelmRun status = pairedWelm({"--status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.report, (Json{{"mode", "e2e"}, {"api", api()}, {"userId", kUserId}, {"uploadDir", uploads().string()},
                                 {"remainingMinutes", 300.0}, {"queued", Json::array()},
                                 {"ledger", {{"admitted", Json::object()}, {"queued", Json::object()}}},
                                 {"ok", true}}));

  const WelmRun first = pairedWelm({"--audio", audio.string(), "--local-id", "dup-1", "--duration-min", "2",
                                "--enqueue-only"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.report["enqueue"], "queued(PendingUploadManifest(fileName: \"pending-dup-1.m4a\", durationMin: 2))");
  // The row of an item that has not been driven: no recording id, nothing uploaded, no failure.
  // The outer braces make it a list of one object.
  EXPECT_EQ(first.report["queued"], (Json{{{"fileName", "pending-dup-1.m4a"}, {"localId", "dup-1"}, {"durationMin", 2.0},
                                           {"recordingId", ""}, {"uploadDone", false}, {"lastFailure", ""}}}));
  // With --enqueue-only the queue is not driven, and the key is then absent rather than an empty
  // list.
  EXPECT_FALSE(first.report.contains("admitted"));

  // The repeated id is recognised from what the first run left on disk. It is reported as a
  // duplicate, the exit code stays 0 and no second item is added.
  const WelmRun second = pairedWelm({"--audio", audio.string(), "--local-id", "dup-1", "--status"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.report["enqueue"], "duplicate(alreadyQueued(fileName: \"pending-dup-1.m4a\"))");
  EXPECT_EQ(second.report["localId"], "dup-1");
  EXPECT_EQ(second.report["queued"].size(), 1u);
  EXPECT_EQ(second.report["ledger"]["queued"]["dup-1"], "pending-dup-1.m4a");

  for (const auto& request : server_.requests()) {
    EXPECT_TRUE(request.route == routes::kDevicePair || request.route == routes::kMe) << request.route;
  }
  EXPECT_EQ(pendingFiles(), (std::vector<std::string>{"pending-dup-1.m4a", "pending-dup-1.m4a.json"}));
  // The queue holds its own copy, and the source file is still there to compare with.
  EXPECT_EQ(readFile(uploads() / "pending-dup-1.m4a"), readFile(audio));
}

TEST_F(E2EProcess, DuplicateOfAnAdmittedRecordingStillRunsTheDrive) {
  const fs::path audio = someAudio();
  ASSERT_EQ(pairedWelm({"--audio", audio.string(), "--local-id", "same"}).status, 0);
  const WelmRun again = pairedWelm({"--audio", audio.string(), "--local-id", "same", "--watch-note"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.report["enqueue"], "duplicate(alreadyAdmitted(recordingId: \"rec-1\"))");
  // Empty lists, not missing keys: the drive did run and found nothing to send.
  EXPECT_EQ(again.report["admitted"], Json::array());
  EXPECT_EQ(again.report["failures"], Json::array());
  // Nothing was admitted in this run, so there is no watch.
  EXPECT_FALSE(again.report.contains("statusSteps"));
  // Counted over both runs, so the second one created nothing.
  EXPECT_EQ(server_.requests(routes::kCreateRecording).size(), 1u);
}

TEST_F(E2EProcess, ZeroTimeoutReportsAtOnceWithTheItemStillQueued) {
  // The create is held, so the kicked upload cannot finish before the report.
  server_.script(routes::kCreateRecording, StandinReply::withFault(StandinReply::Fault::hang));
  const WelmRun run = pairedWelm({"--audio", someAudio().string(), "--local-id", "quick", "--timeout", "0", "--watch-note"});
  // Let go only after the child has ended, so the answer cannot reach the run under test.
  server_.releaseHeld();
  // Running out of time with an item still queued is not a failure: the exit code is 0 and "ok" is
  // true. The pending files stay for a later run.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report["ok"], true);
  EXPECT_EQ(run.report["admitted"], Json::array());
  EXPECT_EQ(run.report["failures"], Json::array());
  ASSERT_EQ(run.report["queuedAfter"].size(), 1u);
  EXPECT_EQ(run.report["queuedAfter"][0]["fileName"], "pending-quick.m4a");
  EXPECT_EQ(run.report["ledgerAfter"]["queued"]["quick"], "pending-quick.m4a");
  EXPECT_FALSE(run.report.contains("statusSteps"));
  EXPECT_EQ(pendingFiles(), (std::vector<std::string>{"pending-quick.m4a", "pending-quick.m4a.json"}));
  EXPECT_TRUE(server_.requests(routes::kStoragePut).empty());
}

TEST_F(E2EProcess, StorageFailingTwiceSucceedsOnTheThirdAttempt) {
  const fs::path audio = someAudio();
  server_.script(routes::kStoragePut, StandinReply::answer(500, "<Error>busy</Error>", "application/xml"));
  server_.script(routes::kStoragePut, StandinReply::answer(503, "<Error>busy</Error>", "application/xml"));
  const WelmRun run = pairedWelm({"--audio", audio.string(), "--local-id", "flaky"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.report["ok"], true);
  ASSERT_EQ(run.report["admitted"].size(), 1u);
  EXPECT_EQ(run.report["failures"], Json::array());
  EXPECT_EQ(server_.requests(routes::kStoragePut).size(), 3u);
  // One recording on the backend, resumed rather than created again.
  EXPECT_EQ(server_.requests(routes::kCreateRecording).size(), 1u);
  const auto recording = server_.model().recording(run.report["admitted"][0]["recordingId"]);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->uploadSha256, sha256Hex(readFile(audio)));
  // Without --watch-note the run ends once the upload is completed, so the recording has not
  // become "done".
  EXPECT_EQ(recording->status, "processing");
  EXPECT_EQ(pendingFiles(), std::vector<std::string>{});
}

TEST_F(E2EProcess, QuotaExceededOnCreateIsAFailureRowAndTheAudioStaysQueued) {
  // The answer is scripted for every create, so a retry would meet it too and show up in the count
  // below.
  server_.scriptAlways(routes::kCreateRecording,
                       StandinReply::answer(402, R"({"error":"quota_exceeded","message":"남은 시간이 없어요"})"));
  const WelmRun run = pairedWelm({"--audio", someAudio().string(), "--local-id", "broke", "--watch-note"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report["ok"], false);
  EXPECT_EQ(run.report["error"], "queue reported failures");
  EXPECT_EQ(run.report["admitted"], Json::array());
  EXPECT_EQ(run.report["failures"],
            (Json{{{"file", "pending-broke.m4a"}, {"failure", "quota_exceeded"}, {"code", "quota_exceeded"}}}));
  ASSERT_EQ(run.report["queuedAfter"].size(), 1u);
  // The reason is stored with the queued item as well as listed under "failures".
  EXPECT_EQ(run.report["queuedAfter"][0]["lastFailure"], "quota_exceeded");
  EXPECT_FALSE(run.report.contains("statusSteps"));
  // A billing block is not retried within the run.
  EXPECT_EQ(server_.requests(routes::kCreateRecording).size(), 1u);
  EXPECT_EQ(pendingFiles(), (std::vector<std::string>{"pending-broke.m4a", "pending-broke.m4a.json"}));
}

TEST_F(E2EProcess, WarnsWhenTheTokenWouldGoToAPlainRemoteAddress) {
  // Without a token the run ends before any request, so the host does not have to resolve. The
  // warning goes to standard error and leaves the JSON report intact.
  const WelmRun remote = welm({"--e2e-test", "--api", "http://backend.welm.invalid:8787/", "--status"});
  EXPECT_EQ(remote.report["error"], "not signed in");
  EXPECT_NE(remote.errors.find("warning: --api http://backend.welm.invalid:8787/ is neither https nor a loopback "
                               "address"),
            std::string::npos)
      << remote.errors;
  // The two forms that give no warning: plain http to a loopback address, and https to a remote
  // one.
  for (const std::string& quiet : {api(), std::string("https://backend.welm.invalid/")}) {
    const WelmRun run = welm({"--e2e-test", "--api", quiet, "--status"});
    EXPECT_EQ(run.errors.find("warning: --api"), std::string::npos) << quiet << ": " << run.errors;
  }
}

TEST_F(E2EProcess, SignInPersistsInTheSecretServiceUntilSignOut) {
  WELM_REQUIRE_SERVICE(qEnvironmentVariableIsSet("WELM_TEST_SERVICES") && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
                       "Secret Service of scripts/test-services");
  // Held until the end of the test, because the keyring is shared and the checks below would be
  // upset by another user of the same entry.
  welm::test::RealKeychainLock lock;
  const auto keychain = welm::KeychainTokenStore::standard();
  // A token left from earlier would make the check after the pairing pass without proof.
  keychain->remove();

  const WelmRun paired = welm({"--e2e-test", "--api", api(), "--pair-code", "WXYZ-6789", "--status"}, true);
  ASSERT_EQ(paired.status, 0) << paired.output << paired.errors;
  // Read from this process, so the token has outlived the child that stored it.
  EXPECT_TRUE(keychain->load().has_value());

  // No pairing code is given: this run can sign out only because it finds the token of the
  // previous one.
  const WelmRun signedOut = welm({"--e2e-test", "--api", api(), "--sign-out"}, true);
  EXPECT_EQ(signedOut.status, 0);
  EXPECT_EQ(signedOut.report, (Json{{"mode", "e2e"}, {"signedOut", true}, {"ok", true}}));
  EXPECT_FALSE(keychain->load().has_value());

  const WelmRun after = welm({"--e2e-test", "--api", api(), "--status"}, true);
  EXPECT_EQ(after.status, 1);
  // The user id is empty here, unlike after a pairing whose token was lost: signing out clears it
  // together with the token.
  EXPECT_EQ(after.report, (Json{{"hasToken", false}, {"userId", ""}, {"keychain", false}, {"ok", false},
                                {"error", "not signed in"}}));
  // Pairing once; the sign-out used the stored token without asking the backend.
  EXPECT_EQ(requestRoutes(), (std::vector<std::string>{routes::kDevicePair, routes::kMe}));
  keychain->remove();
}

}  // namespace
