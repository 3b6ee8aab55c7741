// One attempt at one pending recording, against the stand-in backend: the request order for each
// state the backend and the manifest can be in, and the local clean-up once the backend has it.
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include "API/TransportError.h"
#include "Upload/StoragePutError.h"
#include "UploadQueueFixture.h"

namespace {

using welm::UploadQueue;
using welm::UploadStore;
using welm::standin::StandinReply;
using welm::test::await;
using welm::test::awaitError;
using Manifest = kvz::PendingUploadManifest;
namespace fs = std::filesystem;
namespace routes = welm::standin::routes;

const std::string kStatus = routes::kRecordingStatus;
const std::string kCreate = routes::kCreateRecording;
const std::string kUploadUrl = routes::kUploadUrl;
const std::string kPut = routes::kStoragePut;
const std::string kComplete = routes::kCompleteRecording;

class UploadOnceTest : public welm::test::UploadQueueFixture {
 protected:
  // The working manifest of a queued recording, as the due list would hand it over.
  std::shared_ptr<Manifest> working(const std::string& fileName) {
    auto manifest = UploadStore::manifest(fileName);
    EXPECT_TRUE(manifest);
    return std::make_shared<Manifest>(manifest.value_or(Manifest{}));
  }
  // Gives the pending item a recording id, on disk and in the returned working copy.
  std::shared_ptr<Manifest> withRecording(const std::string& fileName, const std::string& recordingId,
                                          bool uploadDone = false) {
    auto manifest = working(fileName);
    manifest->recordingId = recordingId;
    manifest->uploadDone = uploadDone;
    EXPECT_TRUE(UploadStore::save(*manifest));
    return manifest;
  }
  // A recording the backend knows in the state "uploading", with its audio stored when asked.
  std::string backendRecording(bool audioStored) {
    const auto created = await(client->createRecording(kvz::RecordingSource::online, kvz::MeetingType::general,
                                                       std::nullopt, std::nullopt, std::nullopt));
    if (audioStored) {
      QTemporaryDir scratch;
      const fs::path file = fs::path(scratch.path().toStdString()) / "a.m4a";
      welm::test::writeAll(file, "earlier upload");
      await(welm::StoragePut::put(file, QString::fromStdString(created.uploadUrl), {}, {}));
    }
    server.clearLog();
    return created.recordingId;
  }
  static StandinReply statusReply(const char* status) {
    return StandinReply::answer(200, std::string(R"({"status":")") + status + R"("})");
  }
  static StandinReply errorReply(int status, const char* code) {
    return StandinReply::answer(status, std::string(R"({"error":")") + code + R"("})");
  }
  void expectCleanedUp(const std::string& localId, const std::string& recordingId) {
    const std::string fileName = kvz::UploadQueueNaming::fileName(localId);
    EXPECT_FALSE(fs::exists(uploads() / fileName));
    EXPECT_FALSE(fs::exists(uploads() / (fileName + ".json")));
    EXPECT_FALSE(fs::exists(sessionOf(localId))) << "session folder not released";
    EXPECT_EQ(UploadStore::ledger().recordingId(localId), recordingId);
    EXPECT_EQ(UploadStore::ledger().fileName(localId), std::nullopt);
  }
};

TEST_F(UploadOnceTest, RecordingTheLedgerListsAsAdmittedIsAcceptedWithoutARequest) {
  const std::string fileName = enqueue("20240501-090000-AAAA");
  UploadStore::markAdmitted("20240501-090000-AAAA", "rec-earlier");
  EXPECT_EQ(await(queue->uploadOnce(working(fileName))), "rec-earlier");
  EXPECT_TRUE(server.requests().empty());
  expectCleanedUp("20240501-090000-AAAA", "rec-earlier");
}

TEST_F(UploadOnceTest, FreshRecordingIsCreatedUploadedAndCompletedWritingTheManifestAfterEachStep) {
  const std::string bytes = "the recorded meeting";
  const std::string fileName = enqueue("20240501-090000-BBBB", bytes, 90);
  auto manifest = working(fileName);
  manifest->source = "in_person";
  manifest->meetingType = "weekly";
  manifest->context = "quarterly planning";
  manifest->meetingMeta = R"({"title":"Q3"})";
  manifest->lostSegments = 2;
  ASSERT_TRUE(UploadStore::save(*manifest));

  // Hold the storage PUT and the complete call to look at the manifest on disk meanwhile.
  server.script(kPut, StandinReply::withFault(StandinReply::Fault::hang));
  server.script(kComplete, StandinReply::withFault(StandinReply::Fault::hang));
  auto outcome = std::make_shared<welm::test::detail::TaskOutcome<std::string>>();
  auto running = welm::test::detail::settle(queue->uploadOnce(manifest), outcome);

  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  auto onDisk = UploadStore::manifest(fileName);
  ASSERT_TRUE(onDisk);
  ASSERT_TRUE(onDisk->recordingId);
  EXPECT_FALSE(onDisk->uploadDone);
  const std::string recordingId = *onDisk->recordingId;
  server.releaseHeld();

  ASSERT_TRUE(waitUntil([this] { return server.requests(routes::kCompleteRecording).size() == 1 && server.heldCount() == 1; }));
  onDisk = UploadStore::manifest(fileName);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->recordingId, recordingId);
  EXPECT_TRUE(onDisk->uploadDone);
  server.releaseHeld();

  ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
  ASSERT_FALSE(outcome->error);
  EXPECT_EQ(outcome->value, recordingId);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kCreate, kPut, kComplete}));

  const auto requests = server.requests();
  const kvz::Json create = kvz::json::parse(requests[0].body);
  EXPECT_EQ(create, kvz::json::parse(R"({"source":"in_person","meetingType":"weekly","context":"quarterly planning",
                                         "capture":"mac_dual","meetingMeta":{"title":"Q3"}})"));
  const kvz::Json complete = kvz::json::parse(requests[2].body);
  EXPECT_EQ(complete, kvz::json::parse(R"({"durationMin":1.5,"capturedMin":1.5,"lostSegments":2})"));
  const auto stored = server.model().recording(recordingId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, "processing");
  EXPECT_EQ(stored->uploadSha256, QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                                      .toHex()
                                      .toStdString());
  expectCleanedUp("20240501-090000-BBBB", recordingId);
}

TEST_F(UploadOnceTest, RecordingTheBackendAlreadyProcessesIsAdoptedWithoutUpload) {
  for (const char* status : {"processing", "done"}) {
    SCOPED_TRACE(status);
    server.clearLog();
    const std::string localId = std::string("20240501-090000-") + (status[0] == 'p' ? "CCCP" : "CCCD");
    const std::string fileName = enqueue(localId);
    server.script(kStatus, statusReply(status));
    EXPECT_EQ(await(queue->uploadOnce(withRecording(fileName, "rec-known"))), "rec-known");
    EXPECT_EQ(routesLogged(), std::vector<std::string>{kStatus});
    expectCleanedUp(localId, "rec-known");
  }
}

TEST_F(UploadOnceTest, UploadMarkOnDiskForTheSameRecordingSkipsStraightToComplete) {
  const std::string fileName = enqueue("20240501-090000-DDDD");
  const std::string recordingId = backendRecording(true);
  withRecording(fileName, recordingId, true);
  auto stale = working(fileName);
  stale->uploadDone = false;  // an older copy of the manifest
  EXPECT_EQ(await(queue->uploadOnce(stale)), recordingId);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kComplete}));

  // With another id on disk the mark does not count: a fresh address and upload come first.
  const std::string other = enqueue("20240501-090000-DDDE");
  const std::string otherId = backendRecording(false);
  withRecording(other, "rec-something-else", true);
  auto mine = working(other);
  mine->recordingId = otherId;
  mine->uploadDone = false;
  EXPECT_EQ(await(queue->uploadOnce(mine)), otherId);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kUploadUrl, kPut, kComplete}));
}

TEST_F(UploadOnceTest, RecordingTheBackendForgotIsCreatedAgainUnderANewId) {
  const std::string fileName = enqueue("20240501-090000-EEEE");
  auto manifest = withRecording(fileName, "rec-forgotten");
  const std::string newId = await(queue->uploadOnce(manifest));
  EXPECT_NE(newId, "rec-forgotten");
  EXPECT_EQ(manifest->recordingId, newId);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kCreate, kPut, kComplete}));
  EXPECT_EQ(server.requests(routes::kRecordingStatus)[0].params.at(0), "rec-forgotten");

  // A failed or cancelled recording is replaced the same way.
  server.clearLog();
  const std::string again = enqueue("20240501-090000-EEEF");
  server.script(kStatus, statusReply("failed"));
  EXPECT_NE(await(queue->uploadOnce(withRecording(again, newId))), newId);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kCreate, kPut, kComplete}));
}

TEST_F(UploadOnceTest, SecondCreateInOneAttemptIsRefusedAsInProgress) {
  const std::string fileName = enqueue("20240501-090000-FFFF");
  const std::string recordingId = backendRecording(false);
  auto manifest = withRecording(fileName, recordingId);
  server.script(kStatus, statusReply("uploading"));
  server.script(kUploadUrl, errorReply(404, "recording_not_found"));
  server.script(kComplete, errorReply(409, "invalid_state"));
  server.script(kStatus, statusReply("failed"));  // the re-plan after "invalid_state": create again

  const auto error = awaitError<kvz::ApiError>(queue->uploadOnce(manifest));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error, "recording_in_progress");
  EXPECT_EQ(error->httpStatus, 409);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kUploadUrl, kCreate, kPut, kComplete, kStatus}));
  // The attempt keeps the recording it created, so the next one resumes it.
  EXPECT_NE(manifest->recordingId, recordingId);
  EXPECT_TRUE(manifest->uploadDone);
  EXPECT_TRUE(hasFiles(fileName));
  EXPECT_TRUE(fs::exists(sessionOf("20240501-090000-FFFF")));
}

TEST_F(UploadOnceTest, InvalidStateAnswersAreReplannedAndARepeatOfTheSameStepIsRefused) {
  struct Case {
    const char* name;
    const char* failingRoute;
    bool uploadDone;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"complete, still waiting for complete", routes::kCompleteRecording, true, {kStatus, kComplete, kStatus}},
      {"upload address, still waiting for audio", routes::kUploadUrl, false, {kStatus, kUploadUrl, kStatus}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    const std::string fileName = enqueue("20240501-090000-GGG" + std::to_string(n++));
    server.script(kStatus, statusReply("uploading"));
    server.script(c.failingRoute, errorReply(400, "invalid_state"));
    server.script(kStatus, statusReply("uploading"));
    const auto error = awaitError<kvz::ApiError>(queue->uploadOnce(withRecording(fileName, "rec-stuck", c.uploadDone)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, "recording_in_progress");
    EXPECT_EQ(error->httpStatus, 409);  // ours: the backend answered 400
    EXPECT_EQ(routesLogged(), c.expected);
  }

  // A re-plan that finds the recording processing adopts it.
  server.clearLog();
  const std::string fileName = enqueue("20240501-090000-GGGZ");
  server.script(kStatus, statusReply("uploading"));
  server.script(kComplete, errorReply(400, "invalid_state"));
  server.script(kStatus, statusReply("processing"));
  EXPECT_EQ(await(queue->uploadOnce(withRecording(fileName, "rec-late", true))), "rec-late");
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kComplete, kStatus}));
}

TEST_F(UploadOnceTest, OtherErrorsEndTheAttemptAsTheyAre) {
  // Complete answering 404 is not re-planned.
  const std::string fileName = enqueue("20240501-090000-HHHH");
  server.script(kStatus, statusReply("uploading"));
  auto error = awaitError<kvz::ApiError>(queue->uploadOnce(withRecording(fileName, "rec-vanished", true)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error, "recording_not_found");
  EXPECT_EQ(error->httpStatus, 404);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kStatus, kComplete}));

  // A status error other than 404 ends the plan.
  server.clearLog();
  server.script(kStatus, errorReply(500, "internal"));
  error = awaitError<kvz::ApiError>(queue->uploadOnce(withRecording(fileName, "rec-vanished")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus, 500);
  EXPECT_EQ(routesLogged(), std::vector<std::string>{kStatus});

  // Storage refusing the audio: the new recording's id stays for the next attempt.
  server.clearLog();
  const std::string fresh = enqueue("20240501-090000-HHHI");
  server.script(kPut, StandinReply::answer(403, "<Error/>", "application/xml"));
  auto manifest = working(fresh);
  const auto refused = awaitError<welm::StoragePutError>(queue->uploadOnce(manifest));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->httpStatus(), 403);
  EXPECT_EQ(routesLogged(), (std::vector<std::string>{kCreate, kPut}));
  ASSERT_TRUE(manifest->recordingId);
  EXPECT_EQ(UploadStore::manifest(fresh)->recordingId, manifest->recordingId);
  EXPECT_FALSE(UploadStore::manifest(fresh)->uploadDone);
  EXPECT_TRUE(fs::exists(sessionOf("20240501-090000-HHHI")));

  // An address that is no URL fails before any storage request.
  server.clearLog();
  server.script(kCreate, StandinReply::answer(200, R"({"recordingId":"rec-odd","uploadUrl":"not a url"})"));
  const auto noUrl = awaitError<welm::StoragePutError>(queue->uploadOnce(working(enqueue("20240501-090000-HHHJ"))));
  ASSERT_TRUE(noUrl);
  EXPECT_EQ(noUrl->httpStatus(), std::nullopt);
  EXPECT_EQ(routesLogged(), std::vector<std::string>{kCreate});
}

TEST(UploadCreateFields, SourceAndMeetingTypeMapping) {
  struct SourceCase {
    std::string text;
    kvz::RecordingSource sent;
  };
  for (const SourceCase& c : std::vector<SourceCase>{{"in_person", kvz::RecordingSource::in_person},
                                                     {"online", kvz::RecordingSource::online},
                                                     {"", kvz::RecordingSource::online},
                                                     {"In_Person", kvz::RecordingSource::online},
                                                     {"in_person ", kvz::RecordingSource::online},
                                                     {"phone", kvz::RecordingSource::online}}) {
    EXPECT_EQ(UploadQueue::sourceFor(c.text), c.sent) << "'" << c.text << "'";
  }
  struct TypeCase {
    std::optional<std::string> text;
    kvz::MeetingType sent;
  };
  for (const TypeCase& c : std::vector<TypeCase>{{std::nullopt, kvz::MeetingType::general},
                                                 {"general", kvz::MeetingType::general},
                                                 {"weekly", kvz::MeetingType::weekly},
                                                 {"one_on_one", kvz::MeetingType::one_on_one},
                                                 {"kickoff", kvz::MeetingType::kickoff},
                                                 {"exec_report", kvz::MeetingType::exec_report},
                                                 {"Weekly", kvz::MeetingType::general},
                                                 {"standup", kvz::MeetingType::general},
                                                 {"", kvz::MeetingType::general}}) {
    EXPECT_EQ(UploadQueue::meetingTypeFor(c.text), c.sent) << c.text.value_or("(none)");
  }
}

}  // namespace
