// Faults of the backend and the storage during a pass: each ends the item in the failure its
// classification gives, loses nothing, and a later pass without the fault admits the recording.
#include <gtest/gtest.h>

#include "UploadQueueFixture.h"

namespace {

using namespace std::chrono_literals;
using welm::UploadStore;
using welm::standin::StandinReply;
using Report = welm::test::FailedReport;
namespace fs = std::filesystem;
namespace routes = welm::standin::routes;
using Sleeps = std::vector<std::chrono::milliseconds>;

// A complete answer with its own status and body, so a fault never lets the stand-in's model act
// (a create that is held and then answered must not create a recording behind our back).
StandinReply faulty(StandinReply::Fault fault, int status, std::string body) {
  StandinReply reply = StandinReply::answer(status, std::move(body));
  reply.fault = fault;
  return reply;
}

class UploadFaultTest : public welm::test::UploadQueueFixture {};

TEST_F(UploadFaultTest, EachFaultEndsInItsFailureKeepsTheFilesAndALaterPassAdmits) {
  using Fault = StandinReply::Fault;
  const std::string create = routes::kCreateRecording;
  const std::string complete = routes::kCompleteRecording;
  const std::string put = routes::kStoragePut;
  const std::string created = R"({"recordingId":"rec-never","uploadUrl":"http://127.0.0.1:1/x"})";
  const std::string completed = R"({"status":"processing"})";
  struct Case {
    const char* name;
    std::string route;
    StandinReply reply;
    std::string lastFailure;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"500 on create", create, StandinReply::answer(500, R"({"error":"internal"})"), "retryable", "internal"},
      {"500 on complete", complete, StandinReply::answer(500, R"({"error":"internal"})"), "retryable", "internal"},
      {"500 on the PUT", put, StandinReply::answer(500, "<Error/>", "application/xml"), "retryable", "upload_http_500"},
      {"hang on create", create, faulty(Fault::hang, 200, created), "retryable", "no_response"},
      {"hang on complete", complete, faulty(Fault::hang, 200, completed), "retryable", "no_response"},
      {"hang on the PUT", put, faulty(Fault::hang, 200, ""), "retryable", "no_response"},
      {"dropped on create", create, faulty(Fault::dropConnection, 200, created), "retryable", "no_response"},
      {"dropped on complete", complete, faulty(Fault::dropConnection, 200, completed), "retryable", "no_response"},
      {"dropped on the PUT", put, faulty(Fault::dropConnection, 200, "stored"), "retryable", "no_response"},
      {"401 on create", create, StandinReply::answer(401, R"({"error":"unauthorized"})"), "auth", "unauthorized"},
      {"401 on complete", complete, StandinReply::answer(401, R"({"error":"unauthorized"})"), "auth", "unauthorized"},
      {"401 on the PUT", put, StandinReply::answer(401, "<Error/>", "application/xml"), "retryable", "upload_http_401"},
      {"403 on the PUT", put, StandinReply::answer(403, "<Error/>", "application/xml"), "retryable", "upload_http_403"},
  };
  // Waits past these count as a hang. They apply to the healthy requests of an attempt too, so
  // they stay well above what a busy machine needs to answer one.
  constexpr auto kHang = 2s;
  client->setIdleTimeout(kHang);
  queue->setStorageTimeout(kHang);

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string localId = "20240501-110000-F" + std::to_string(100 + n++);
    const std::string fileName = enqueue(localId, "audio of " + localId);
    failed.clear();
    admitted.clear();
    makeQueue();
    queue->setStorageTimeout(kHang);
    server.clearLog();

    server.scriptAlways(c.route, c.reply);
    ASSERT_TRUE(kickAndWait());
    EXPECT_EQ(failed, (std::vector<Report>{{fileName, c.lastFailure, c.message}}));
    EXPECT_EQ(UploadStore::manifest(fileName).value_or(kvz::PendingUploadManifest{}).lastFailure, c.lastFailure);
    const bool retryable = c.lastFailure == "retryable";
    EXPECT_EQ(server.requests(c.route).size(), retryable ? 3u : 1u);
    EXPECT_EQ(sleeps(), retryable ? (Sleeps{2s, 4s, 60s}) : Sleeps{60s});
    EXPECT_TRUE(hasFiles(fileName));
    EXPECT_TRUE(fs::exists(sessionOf(localId) / "recording.m4a")) << "released before the backend had it";
    EXPECT_TRUE(admitted.empty());

    server.clearScripts();
    server.releaseHeld();
    ASSERT_TRUE(kickAndWait());
    ASSERT_EQ(admitted.size(), 1u);
    EXPECT_EQ(admitted[0].first, fileName);
    EXPECT_FALSE(fs::exists(uploads() / fileName));
    EXPECT_FALSE(fs::exists(sessionOf(localId)));
    const auto stored = server.model().recording(admitted[0].second);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uploadedBytes, ("audio of " + localId).size());
    EXPECT_NE(stored->status, "uploading");
  }
}

}  // namespace
