/*
 * Drives the API client against a test server that logs its requests, and checks both what arrived
 * there and what value or error type the caller gets back. The fixture starts a test signed in and
 * with an empty log, so logged requests stem from the test itself. Unless a reply is scripted, the
 * server's model answers and keeps state, which lets calls build on each other from creating a
 * recording to reading its note. await runs a task to its result, while awaitError hands back the
 * expected error.
 */
#include <cmath>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QCoroNetworkReply>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "API/TransportError.h"
#include "AwaitTask.h"
#include "ClientFixture.h"
#include "KVZCore/Captions/LiveCleanupFailure.h"
#include "KVZCore/Captions/LiveCleanupWire.h"

namespace {

using namespace std::chrono_literals;
using kvz::Json;
using welm::standin::StandinReply;
namespace routes = welm::standin::routes;
using welm::test::await;
using welm::test::awaitError;

// Adds a signed-in client to the base fixture, along with helpers to read back a request body and
// to upload a file outside the client's own calls.
class EndpointsTest : public welm::test::ClientFixture {
 protected:
  void SetUp() override {
    // Must come first: the server and client used below are inherited from the base fixture.
    ClientFixture::SetUp();
    token = QString::fromStdString(server.model().issueToken());
    await(client->adoptToken(token));
    // Whatever signing in sent is dropped here, since tests count requests and some expect an
    // exact number.
    server.clearLog();
  }
  Json lastBody(const std::string& route) {
    const auto log = server.requests(route);
    // With no request on the route the result is a null value, so a comparison fails in the test
    // instead of back() being called on an empty list.
    if (log.empty()) return Json();
    return Json::parse(log.back().body);
  }
  // PUT the file to a presigned address the way the storage upload does.
  int putToStorage(const QString& url, const QByteArray& bytes) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "audio/mp4");
    QNetworkReply* reply = client->networkAccessManager()->put(request, bytes);
    await(qCoro(reply).waitForFinished());
    // If the connection fails there is no status attribute, and the result is 0, which matches no
    // expected code.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Replies are not deleted by the manager on their own, so without this one would stay alive
    // for as long as the manager does.
    reply->deleteLater();
    return status;
  }
  // The token issued in SetUp. It is not updated when a test pairs or signs in again.
  QString token;
};

TEST_F(EndpointsTest, PairingAndGoogleStartNeverCarryTheToken) {
  const auto pair = await(client->pairDevice("ABCD2345"));
  const auto start = await(client->startGoogleSignIn());
  EXPECT_EQ(start.callbackScheme, "kvz");
  EXPECT_FALSE(start.state.empty());

  ASSERT_EQ(server.requests().size(), 2u);
  // The client already holds a token from SetUp, so a missing header shows that these two calls
  // leave it out on purpose, not that there was none to send.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.hasHeader("authorization")) << request.route;
  EXPECT_EQ(lastBody(routes::kDevicePair), Json({{"code", "ABCD2345"}}));
  EXPECT_EQ(lastBody(routes::kGoogleStart), Json::object());

  // Pairing stores the new token and the account's id.
  EXPECT_EQ(client->token(), QString::fromStdString(pair.token));
  EXPECT_EQ(defaults().string(welm::APIClient::kUserIdKey), QString::fromStdString(pair.userId));
  // The token is readable from the client before its write to the secret store is known to be
  // done, so the store is inspected only after this wait.
  await(client->keychainIdle());
  EXPECT_EQ(secrets->held(), QByteArray::fromStdString(pair.token));

  const auto refused = awaitError<kvz::ApiError>(client->pairDevice("abc"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, "pairing_code_invalid");
  EXPECT_EQ(refused->httpStatus, 400);
  EXPECT_EQ(client->token(), QString::fromStdString(pair.token));  // a failure changes nothing
}

TEST_F(EndpointsTest, CreateRecordingBody) {
  const QString object = R"({"callId":"meet-1","participants":[{"name":"민지"}]})";
  struct Case {
    const char* name;
    std::optional<QString> context;
    std::optional<QString> capture;
    std::optional<QString> meta;
    Json expected;
  };
  const Json base{{"source", "online"}, {"meetingType", "one_on_one"}};
  Json withAll = base;
  withAll["context"] = "Q3 planning";
  withAll["capture"] = "mic+system";
  // The text is parsed and sent as a nested object, not as a string that contains JSON.
  withAll["meetingMeta"] = Json::parse(object.toStdString());
  // An empty context is left out just like a missing one. The meta text is sent only if it parses
  // to a JSON object; an array, a bare string, broken JSON or an empty text is dropped, and the
  // recording is still created.
  const std::vector<Case> cases = {
      {"nothing optional", QString(""), std::nullopt, std::nullopt, base},
      {"everything", QString("Q3 planning"), QString("mic+system"), object, withAll},
      {"meta is an array", std::nullopt, std::nullopt, QString("[1,2]"), base},
      {"meta is a bare string", std::nullopt, std::nullopt, QString(R"("x")"), base},
      {"meta is not JSON", std::nullopt, std::nullopt, QString("{not json"), base},
      {"meta is empty", std::nullopt, std::nullopt, QString(""), base},
  };
  for (const Case& c : cases) {
    const auto created = await(client->createRecording(kvz::RecordingSource::online, kvz::MeetingType::one_on_one,
                                                        c.context, c.capture, c.meta));
    EXPECT_FALSE(created.recordingId.empty()) << c.name;
    EXPECT_EQ(lastBody(routes::kCreateRecording), c.expected) << c.name;
    EXPECT_EQ(server.requests(routes::kCreateRecording).back().header("content-type"), "application/json");
  }
}

TEST_F(EndpointsTest, CompleteRecordingBodyAndReply) {
  const auto created = await(client->createRecording(kvz::RecordingSource::in_person, kvz::MeetingType::general,
                                                      std::nullopt, std::nullopt, std::nullopt));
  const QString id = QString::fromStdString(created.recordingId);
  struct Case {
    double duration;
    std::optional<double> captured;
    std::int64_t lost;
    Json expected;
  };
  // Optional keys appear only when they say something: capturedMin needs a value, and lostSegments
  // needs a count above zero, so 0 and -1 both leave it out while 3 is sent.
  const std::vector<Case> cases = {
      {1.5, std::nullopt, 0, Json{{"durationMin", 1.5}}},
      {2, 1.75, 3, Json{{"durationMin", 2.0}, {"capturedMin", 1.75}, {"lostSegments", 3}}},
      {1, std::nullopt, -1, Json{{"durationMin", 1.0}}},
  };
  for (const Case& c : cases) {
    // No file was uploaded for this recording, so the server's own model would refuse completion
    // with 409. The scripted reply lets the body be checked by itself.
    server.script(routes::kCompleteRecording, StandinReply::answer(200, R"({"status":"processing"})"));
    await(client->completeRecording(id, c.duration, c.captured, c.lost));
    EXPECT_EQ(lastBody(routes::kCompleteRecording), c.expected);
  }

  // Status 200 alone is not success. The reply must be an object with a textual status, so a
  // number, an empty body, an array and an object without that key each end in a decode error.
  for (const char* reply : {R"({"status":1})", "", "[]", R"({"ok":true})"}) {
    server.script(routes::kCompleteRecording, StandinReply::answer(200, reply));
    EXPECT_TRUE(awaitError<kvz::JsonDecodeError>(client->completeRecording(id, 1, std::nullopt, 0))) << reply;
  }

  // Emptied so that the check below can prove that nothing was sent.
  server.clearLog();
  // NaN has no JSON form, so encoding fails before any request is made.
  EXPECT_TRUE(awaitError<kvz::JsonEncodeError>(client->completeRecording(id, std::nan(""), std::nullopt, 0)));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(EndpointsTest, ARecordingTravelsToANoteOnTheStandin) {
  const auto created = await(client->createRecording(kvz::RecordingSource::online, kvz::MeetingType::weekly,
                                                      std::nullopt, std::nullopt, std::nullopt));
  const QString id = QString::fromStdString(created.recordingId);
  EXPECT_EQ(await(client->recordingStatus(id)).status, kvz::RecordingStatus::uploading);

  // Completing before the file is there is refused; a fresh address replaces the first.
  EXPECT_EQ(awaitError<kvz::ApiError>(client->completeRecording(id, 1, std::nullopt, 0))->httpStatus, 409);
  // Asking for a new address makes the one from creation invalid, which the two uploads below
  // show: 403 for the old, 200 for the new.
  const QString fresh = await(client->uploadURL(id));
  EXPECT_EQ(putToStorage(QString::fromStdString(created.uploadUrl), "old"), 403);  // superseded signature
  EXPECT_EQ(putToStorage(fresh, "audio bytes"), 200);
  EXPECT_EQ(server.requests(routes::kStoragePut).back().header("content-type"), "audio/mp4");
  await(client->completeRecording(id, 1.25, 1.2, 0));

  std::vector<std::string> stages;
  std::optional<std::string> noteId;
  // There is no delay between polls because the model moves on with the status calls. The limit of
  // ten makes a note that never arrives fail the assertion below instead of looping forever.
  for (int poll = 0; poll < 10 && !noteId; ++poll) {
    const auto status = await(client->recordingStatus(id));
    if (status.stage) stages.push_back(*status.stage);
    noteId = status.noteId;
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"transcribing", "correcting", "summarizing"}));
  ASSERT_TRUE(noteId);

  const QString note = QString::fromStdString(*noteId);
  const auto detail = await(client->note(note));
  EXPECT_EQ(detail.recordingId, created.recordingId);
  EXPECT_FALSE(detail.actionItems.empty());
  const auto transcript = await(client->transcript(note));
  ASSERT_TRUE(transcript.segments);
  EXPECT_EQ(transcript.segments->front().speaker, "1A");
  const auto list = await(client->notes());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().id, *noteId);  // newest first
  // The 1.25 given as duration is what counts against the free minutes, not the 1.2 given as
  // captured.
  EXPECT_EQ(server.model().account().freeMinutesUsed, 1.25);
}

TEST_F(EndpointsTest, SearchTextArrivesAsOneQueryValue) {
  const QString query = QString::fromUtf8("a b&c+d=e#f/가");
  EXPECT_TRUE(await(client->searchNotes(query)).empty());
  const auto request = server.requests(routes::kSearchNotes).at(0);
  // Each reserved character is escaped: "&" becomes %26, "+" %2B, "=" %3D, "#" %23, "/" %2F, and
  // the Korean syllable its three UTF-8 bytes. Left bare, "&" or "#" would cut the value short and
  // "+" could be read as a blank.
  EXPECT_EQ(request.target, "/v1/notes/search?q=a%20b%26c%2Bd%3De%23f%2F%EA%B0%80");
  ASSERT_EQ(request.query.size(), 1u);
  EXPECT_EQ(request.query.find("q")->second, query.toStdString());

  const auto found = await(client->searchNotes("Kickoff"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "note-seed");
}

TEST_F(EndpointsTest, ActionItemAndSpeakerChanges) {
  await(client->setActionItemChecked("note-seed", "item-2", true));
  EXPECT_EQ(lastBody(routes::kActionItem), Json({{"checked", true}}));
  // Read from the server's model, not from the reply, so it proves that the change was stored.
  // Index 1 is item-2.
  EXPECT_TRUE((*server.model().note("note-seed"))["actionItems"][1]["checked"].get<bool>());

  // The answer's body is never read.
  server.script(routes::kActionItem, StandinReply::withFault(StandinReply::Fault::garbageBody));
  await(client->setActionItemChecked("note-seed", "item-1", false));
  server.script(routes::kActionItem, StandinReply::answer(204, ""));
  await(client->setActionItemChecked("note-seed", "item-1", false));
  EXPECT_EQ(server.requests(routes::kActionItem).back().target, "/v1/notes/note-seed/action-items/item-1");

  // Keys are the speaker labels of the transcript, values the names to show for them.
  kvz::SpeakerNaming::NameMap names;
  names["1A"] = "나";
  names["2A"] = "Alex";
  const auto renamed = await(client->setSpeakerNames("note-seed", names));
  EXPECT_EQ(lastBody(routes::kSpeakers), Json({{"speakers", {{"1A", "나"}, {"2A", "Alex"}}}}));
  EXPECT_EQ(server.requests(routes::kSpeakers).back().method, "PUT");
  ASSERT_TRUE(renamed.speakers);
  EXPECT_EQ(renamed.speakers->size(), 2u);
}

TEST_F(EndpointsTest, LiveCleanupSendsTheChunkAndMapsFailures) {
  const kvz::LiveCleanupRequest chunk{"S-1", 0, "ko-KR", {{kvz::CaptionSpeaker::farSide, "네", 1.5}}, "앞 요약"};
  const auto response = await(client->cleanupLiveCaptions(chunk));
  EXPECT_EQ(response.model, "standin");
  // Compared with the shared encoder's output, so this checks that the client sends that body
  // unchanged, not what the format looks like.
  EXPECT_EQ(lastBody(routes::kLiveCleanup), kvz::LiveCleanupWire::requestBody(chunk));
  EXPECT_EQ(server.requests(routes::kLiveCleanup).back().header("authorization"), "Bearer " + token.toStdString());

  struct Case {
    const char* name;
    StandinReply reply;
    kvz::LiveCleanupFailure expected;
  };
  // A JSON error body supplies its own code, here "unauthorized". Without one the code is built
  // from the status, so an HTML page with 500 gives "http_500". A 200 that cannot be decoded, or
  // lacks the summary, is reported as 503 with "unreadable_response". A dropped connection has no
  // status to report and maps to unknown().
  const std::vector<Case> cases = {
      {"rejected token", StandinReply::answer(401, R"({"error":"unauthorized","message":"m"})"), {401, "unauthorized"}},
      {"HTML error page", StandinReply::answer(500, "<html></html>", "text/html"), {500, "http_500"}},
      {"unreadable 200", StandinReply::withFault(StandinReply::Fault::garbageBody), {503, "unreadable_response"}},
      {"200 without summary", StandinReply::answer(200, R"({"paragraphs":[]})"), {503, "unreadable_response"}},
      {"lost connection", StandinReply::withFault(StandinReply::Fault::dropConnection),
       kvz::LiveCleanupFailure::unknown()},
  };
  for (const Case& c : cases) {
    server.script(routes::kLiveCleanup, c.reply);
    const auto failure = awaitError<kvz::LiveCleanupFailure>(client->cleanupLiveCaptions(chunk));
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->httpStatus, c.expected.httpStatus) << c.name;
    EXPECT_EQ(failure->code, c.expected.code) << c.name;
  }

  // Empty is not the same as missing: a reply with no paragraphs and an empty summary is a valid
  // result, while the row above without a summary key fails.
  server.script(routes::kLiveCleanup, StandinReply::answer(200, R"({"paragraphs":[],"summary":""})"));
  EXPECT_TRUE(await(client->cleanupLiveCaptions(chunk)).paragraphs.empty());

  // A copy, so the valid chunk stays as it was. A NaN time fails in encoding and surfaces as an
  // encode error, not as a LiveCleanupFailure, with nothing sent.
  auto bad = chunk;
  bad.lines[0].startSec = std::nan("");
  server.clearLog();
  EXPECT_TRUE(awaitError<kvz::JsonEncodeError>(client->cleanupLiveCaptions(bad)));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(EndpointsTest, GoogleSignInOnTheStandinComesBackWithAToken) {
  const auto start = await(client->startGoogleSignIn());
  // The stand-in's consent page sends the browser straight back to the callback scheme.
  QNetworkRequest request{QUrl(QString::fromStdString(start.authorizeUrl))};
  // The redirect must not be followed: its target uses the kvz scheme, which the network manager
  // cannot fetch, and the test needs the Location header itself.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = client->networkAccessManager()->get(request);
  await(qCoro(reply).waitForFinished());
  const QUrl callback = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
  reply->deleteLater();
  EXPECT_EQ(callback.scheme(), "kvz");
  const QUrlQuery items(callback);
  // The state from the start call has to come back unchanged, as it ties the callback to this
  // sign-in attempt.
  EXPECT_EQ(items.queryItemValue("state").toStdString(), start.state);
  const QString newToken = items.queryItemValue("token");
  ASSERT_FALSE(newToken.isEmpty());
  // Adopting the token shows that it is usable, since the server resolves it to the account's
  // user.
  EXPECT_EQ(await(client->adoptToken(newToken)).userId, server.model().account().userId);
}

}  // namespace
