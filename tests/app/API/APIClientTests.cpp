#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "API/BaseUrlRule.h"
#include "API/TransportError.h"
#include "AwaitTask.h"
#include "ClientFixture.h"
#include "LogCapture.h"
#include "RefusingPort.h"

namespace {

using namespace std::chrono_literals;
using welm::APIClient;
using welm::TransportError;
using welm::standin::StandinReply;
namespace routes = welm::standin::routes;
using welm::test::await;
using welm::test::awaitError;

class APIClientTest : public welm::test::ClientFixture {
 protected:
  // Signs the fixture's client in with a token the stand-in accepts.
  QString signIn() {
    const std::string token = server.model().issueToken();
    // Adopting a token also asks /v1/me for the user id, so the server's log is not empty after
    // this.
    await(client->adoptToken(QString::fromStdString(token)));
    return QString::fromStdString(token);
  }
  // Expects exactly one request since the log was last cleared. It returns a value, so it cannot
  // use ASSERT; an empty log fails the expectation and yields a blank request instead of reading
  // past the end.
  welm::standin::StandinRequest onlyRequest() {
    const auto log = server.requests();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? welm::standin::StandinRequest{} : log.back();
  }
};

TEST_F(APIClientTest, AuthorizedCallWithoutTokenGoesOutBareAndTheRejectionReachesTheCaller) {
  // Waits until the store has answered, so the bare request is due to there being no token and not
  // to one still loading.
  await(client->tokenLoaded());
  const auto error = awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", true));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error, "unauthorized");
  EXPECT_EQ(error->httpStatus, 401);
  EXPECT_FALSE(onlyRequest().hasHeader("authorization"));
}

// The code is the body's "error" when that is a string in a JSON object, otherwise "http_" plus
// the status. The message is taken only along with such a code: {"message":"m"} on a 500 gives
// "http_500" and no message.
TEST_F(APIClientTest, UnsuccessfulAnswersBecomeApiErrors) {
  struct Case {
    const char* name;
    StandinReply reply;
    std::string code;
    std::optional<std::string> message;
    int status;
  };
  // Points to another path on the same server, so following it would show up as a second request
  // in the log.
  StandinReply redirect = StandinReply::answer(302, "");
  redirect.headers = {{"Location", "/v1/notes"}};
  const std::vector<Case> cases = {
      {"HTML 404", StandinReply::answer(404, "<html><body>Not Found</body></html>", "text/html"), "http_404",
       std::nullopt, 404},
      {"message without code", StandinReply::answer(500, R"({"message":"m"})"), "http_500", std::nullopt, 500},
      {"code and message", StandinReply::answer(500, R"({"error":"boom","message":"m"})"), "boom", "m", 500},
      {"empty 502", StandinReply::answer(502, ""), "http_502", std::nullopt, 502},
      {"code that is not a string", StandinReply::answer(400, R"({"error":7})"), "http_400", std::nullopt, 400},
      {"array body", StandinReply::answer(409, R"([{"error":"x"}])"), "http_409", std::nullopt, 409},
      {"redirect is not followed", redirect, "http_302", std::nullopt, 302},
      {"empty message is kept", StandinReply::answer(429, R"({"error":"slow","message":""})"), "slow", "", 429},
  };
  for (const Case& c : cases) {
    server.clearLog();
    // The scripted reply is served whatever the request carries, so these cases need no sign-in.
    server.script(routes::kMe, c.reply);
    const auto error = awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", true));
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->error, c.code) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
    EXPECT_EQ(error->httpStatus, c.status) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;  // the redirect target was never asked for
  }
}

// send() hands back the raw answer, so an empty 204 is a success there; get() must decode a body
// and reports JsonDecodeError, not ApiError, because the status itself was fine.
TEST_F(APIClientTest, EmptySuccessSucceedsInSendButFailsToDecode) {
  signIn();
  // Two requests follow, so a reply that serves only one would not do.
  server.scriptAlways(routes::kMe, StandinReply::answer(204, ""));
  const auto response = await(client->send(client->endpointURL("/v1/me"), "GET", std::nullopt, true));
  EXPECT_EQ(response.status, 204);
  EXPECT_TRUE(response.body.isEmpty());
  EXPECT_TRUE(awaitError<kvz::JsonDecodeError>(client->get<kvz::MeView>("/v1/me", true)));

  server.scriptAlways(routes::kMe, StandinReply::withFault(StandinReply::Fault::garbageBody));
  EXPECT_TRUE(awaitError<kvz::JsonDecodeError>(client->get<kvz::MeView>("/v1/me", true)));

  // Fields the client does not know are ignored, so a server may add some without breaking it.
  server.scriptAlways(routes::kMe, StandinReply::withFault(StandinReply::Fault::unknownKeys));
  EXPECT_EQ(await(client->get<kvz::MeView>("/v1/me", true)).userId, server.model().account().userId);
}

TEST_F(APIClientTest, RequestsCarryOnlyTheirOwnHeaders) {
  const QString token = signIn();
  server.clearLog();
  await(client->send(client->endpointURL("/v1/me"), "GET", std::nullopt, true));
  const QByteArray chunk(R"({"sessionId":"s","seq":0,"locale":"en-US","lines":[]})");
  await(client->send(client->endpointURL("/v1/live/cleanup"), "POST", chunk, true));
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);

  const auto& get = log[0];
  // A GET has no body, so it must not claim a content type; the POST below does.
  EXPECT_FALSE(get.hasHeader("content-type"));
  EXPECT_TRUE(get.body.empty());
  EXPECT_EQ(get.header("authorization"), "Bearer " + token.toStdString());
  EXPECT_EQ(log[1].header("content-type"), "application/json");

  // Beside ours, only what the HTTP transport itself sends.
  const std::set<std::string> allowed = {"host", "connection", "content-length", "content-type", "authorization",
                                         "accept-encoding", "accept-language", "user-agent"};
  // An allow list instead of a list of banned names: a header added later fails here by name until
  // it is listed on purpose.
  for (const auto& request : log) {
    for (const auto& [name, value] : request.headers) EXPECT_TRUE(allowed.count(name)) << name;
    EXPECT_FALSE(request.hasHeader("accept"));
    EXPECT_FALSE(request.hasHeader("cookie"));
  }
}

// An empty token is still a token: the optional holds "" and the request carries the header,
// unlike the bare request of a client that has none.
TEST_F(APIClientTest, StoredEmptyTokenStillSendsTheBearerPrefix) {
  secrets->put("");
  client = makeClient(standinUrl());
  await(client->tokenLoaded());
  ASSERT_EQ(client->token(), QString(""));
  EXPECT_TRUE(awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", true)));
  // The value went out as "Bearer "; the server strips the trailing blank of header values.
  const auto header = onlyRequest().header("authorization");
  ASSERT_TRUE(header);
  // Compares only the beginning, as the blank after the word is gone by the time the server logs
  // it.
  EXPECT_EQ(header->rfind("Bearer", 0), 0u);
}

// Joining "/api" or "/api/" with "/v1/me" must give "/api/v1/me" both times: neither a doubled
// slash nor a lost sub-path.
TEST_F(APIClientTest, BaseUrlWithSubPathKeepsItWithOrWithoutTrailingSlash) {
  for (const QString& base : {QString("/api"), QString("/api/")}) {
    server.clearLog();
    auto subPathClient = makeClient(standinUrl(base));
    // The call is bound to fail; only the target it asked for matters.
    awaitError<kvz::ApiError>(subPathClient->get<kvz::MeView>("/v1/me", true));  // the stand-in has no /api
    EXPECT_EQ(onlyRequest().target, "/api/v1/me") << base.toStdString();
  }
  EXPECT_EQ(client->endpointURL("/v1/me").path(), "/v1/me");
}

// An id is escaped byte by byte in UTF-8, and its own percent sign too: "%2F" travels as "%252F",
// otherwise the server would decode it to a slash and see another path.
TEST_F(APIClientTest, IdsTravelAsOneEscapedPathSegment) {
  signIn();
  const std::vector<std::pair<QString, std::string>> ids = {
      {"a/b", "/v1/recordings/a%2Fb"},
      {"x?y", "/v1/recordings/x%3Fy"},
      {"#", "/v1/recordings/%23"},
      {"%2F", "/v1/recordings/%252F"},
      {QString::fromUtf8("녹음 1"), "/v1/recordings/%EB%85%B9%EC%9D%8C%201"},
  };
  for (const auto& [id, target] : ids) {
    server.clearLog();
    const auto error = awaitError<kvz::ApiError>(client->recordingStatus(id));
    ASSERT_TRUE(error);
    // This code comes from the recording route itself, so the escaped id reached it and did not
    // end up at an unknown path.
    EXPECT_EQ(error->error, "recording_not_found");
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, target);
    EXPECT_EQ(request.route, routes::kRecordingStatus);
    ASSERT_EQ(request.params.size(), 1u);
    // Decoding on the server gives back the id unchanged, so nothing is lost or escaped twice.
    EXPECT_EQ(request.params[0], id.toStdString());
  }

  server.clearLog();
  // An empty id or a dot segment would change which path is addressed once the URL is normalised.
  // They are refused before sending, so the error carries no HTTP status and the log stays empty.
  for (const QString& bad : {QString(), QString("."), QString("..")}) {
    const auto error = awaitError<kvz::ApiError>(client->recordingStatus(bad));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, "invalid_id");
    EXPECT_FALSE(error->httpStatus.has_value());
  }
  EXPECT_TRUE(server.requests().empty());
}

// A client that sent its requests one after the other would never get the first answer here, as
// the second request would not go out.
TEST_F(APIClientTest, TwoRequestsAreInFlightAtOnce) {
  signIn();
  // The stand-in answers neither until both have arrived.
  server.script(routes::kMe, StandinReply::heldUntil(2));
  // Scripted twice because each entry serves one request.
  server.script(routes::kMe, StandinReply::heldUntil(2));
  // Both calls are started before either is awaited; awaiting the first at once would keep the
  // second from being sent.
  auto first = client->get<kvz::MeView>("/v1/me", true);
  auto second = client->get<kvz::MeView>("/v1/me", true);
  EXPECT_EQ(await(std::move(first)).userId, server.model().account().userId);
  EXPECT_EQ(await(std::move(second)).userId, server.model().account().userId);
  EXPECT_EQ(server.heldCount(), 0);
}

TEST_F(APIClientTest, SignOutReturnsAtOnceWhileARequestIsHeld) {
  const QString token = signIn();
  // The token must be in the store before signing out, or its absence at the end would prove
  // nothing about the removal.
  await(client->keychainIdle());
  ASSERT_EQ(secrets->held(), token.toUtf8());
  server.clearLog();
  server.script(routes::kMe, StandinReply::withFault(StandinReply::Fault::hang));
  auto held = client->get<kvz::MeView>("/v1/me", true);
  // Without this the sign-out could happen before the request has left, and the test would not
  // cover one in flight.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 30000));

  // The checks follow with no await between, so the token, the user id and the stored setting must
  // be gone when signOut() returns.
  client->signOut();
  EXPECT_FALSE(client->token());
  EXPECT_FALSE(client->userId());
  EXPECT_FALSE(defaults().contains(APIClient::kUserIdKey));

  server.releaseHeld();
  // The held request keeps the token it was sent with.
  EXPECT_EQ(await(std::move(held)).userId, server.model().account().userId);
  EXPECT_EQ(onlyRequest().header("authorization"), "Bearer " + token.toStdString());
  // Only the removal from the secret store runs later, so it is waited for before the store is
  // checked.
  await(client->keychainIdle());
  EXPECT_FALSE(secrets->held());
}

TEST_F(APIClientTest, CancellingEndsAHeldRequestWithoutWaitingForTheServer) {
  server.script(routes::kMe, StandinReply::withFault(StandinReply::Fault::hang));
  welm::CancelToken cancel;
  auto held = client->get<kvz::MeView>("/v1/me", true, cancel);
  // Cancels only once the server holds the request; earlier, this would be the case tested at the
  // end, where nothing is sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 30000));
  cancel.cancel();
  const auto error = awaitError<TransportError>(std::move(held));
  // The hang never ends by itself this early: the call ended while the server still held it.
  EXPECT_EQ(server.heldCount(), 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), TransportError::Kind::cancelled);
  server.releaseHeld();

  // A token cancelled before the call sends nothing.
  server.clearLog();
  // The same token is used again: once cancelled it stays cancelled, so it cannot be reused for a
  // new call.
  EXPECT_EQ(awaitError<TransportError>(client->get<kvz::MeView>("/v1/me", true, cancel))->kind(),
            TransportError::Kind::cancelled);
  EXPECT_TRUE(server.requests().empty());
}

// Callers tell failures apart by kind, so each way of failing is provoked in turn on one client or
// server and must give its own kind.
TEST_F(APIClientTest, TransportFailuresAreDistinct) {
  // The hang outlasts any idle timeout, so only the kind is measured here.
  client->setIdleTimeout(1s);
  server.script(routes::kMe, StandinReply::withFault(StandinReply::Fault::hang));
  const auto timedOut = awaitError<TransportError>(client->get<kvz::MeView>("/v1/me", true));
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->kind(), TransportError::Kind::timedOut);
  // Lets go of the request that timed out, which the server is still holding.
  server.releaseHeld();
  // A slow answer on a loaded machine must not read as a time-out below.
  client->setIdleTimeout(APIClient::kDefaultIdleTimeout);

  // Every answer drops: when the close arrives before Qt has read the answer it sends a GET again,
  // and a repeat that met a normal answer could stall until the idle time-out.
  server.scriptAlways(routes::kMe, StandinReply::withFault(StandinReply::Fault::dropConnection));
  const auto dropped = awaitError<TransportError>(client->get<kvz::MeView>("/v1/me", true));
  // The dropping reply would otherwise stay in force for later requests to this route.
  server.clearScripts();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind(), TransportError::Kind::connectionClosed);

  const welm::test::RefusingPort nobodyListens;
  ASSERT_NE(nobodyListens.port(), 0);
  auto refusedClient = makeClient(nobodyListens.url());
  const auto refused = awaitError<TransportError>(refusedClient->get<kvz::MeView>("/v1/me", true));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), TransportError::Kind::connectionRefused);

  // Qt's network layer can also open file URLs, so without a check of the scheme send() could
  // return the content of a local file.
  const auto badUrl = awaitError<TransportError>(
      client->send(QUrl("file:///etc/passwd"), "GET", std::nullopt, false));
  ASSERT_TRUE(badUrl);
  EXPECT_EQ(badUrl->kind(), TransportError::Kind::invalidURL);
}

// The user id is there as soon as the client is built, while the token arrives later from the
// secret store. A request made in between must wait for it, or it would go out bare and be
// rejected.
TEST_F(APIClientTest, StoredTokenIsLoadedOffTheUiThreadAndUsedByTheFirstRequest) {
  secrets->put("kept-token");
  defaults().setValue(APIClient::kUserIdKey, "kept-user");
  // The server must know the token, or the request would fail even with the right header.
  server.model().addToken("kept-token");
  client = makeClient(standinUrl());
  EXPECT_EQ(client->userId(), QString("kept-user"));
  // No wait for the keychain first: the request waits for it.
  await(client->get<kvz::MeView>("/v1/me", true));
  EXPECT_EQ(onlyRequest().header("authorization"), std::string("Bearer kept-token"));
  EXPECT_EQ(client->token(), QString("kept-token"));
}

// The load started by the constructor may finish after signOut(). Its late result must be dropped,
// or "stale" would sign the user in again.
TEST_F(APIClientTest, SignOutBeforeTheKeychainAnswersWins) {
  secrets->put("stale");
  client = makeClient(standinUrl());
  client->signOut();
  // Both waits are needed: one for the load that could bring the token back, one for the removal
  // from the store.
  await(client->tokenLoaded());
  await(client->keychainIdle());
  EXPECT_FALSE(client->token());
  EXPECT_FALSE(secrets->held());
}

// A line break inside the token would end the Authorization header and start one of the token's
// choosing. Each way in is tried: the store, adoption, pairing and the constructor.
TEST_F(APIClientTest, TokensWithControlCharactersNeverTravel) {
  const QString injected = "abc\r\nX-Injected: 1";
  secrets->put(injected.toUtf8());
  client = makeClient(standinUrl());
  await(client->tokenLoaded());
  EXPECT_FALSE(client->token());

  const auto refused = awaitError<kvz::ApiError>(client->adoptToken(injected));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, "invalid_token");
  EXPECT_FALSE(client->token());

  server.script(routes::kDevicePair, StandinReply::answer(200, R"({"token":"t\u0000x","userId":"u"})"));
  EXPECT_EQ(awaitError<kvz::ApiError>(client->pairDevice("ABCD2345"))->error, "invalid_token");
  EXPECT_FALSE(client->token());
  EXPECT_FALSE(client->userId());

  // A tab counts as a control character too; the constructor does not throw but leaves the client
  // without a token.
  APIClient given(standinUrl(), QString("tab\there"));
  EXPECT_FALSE(given.token());
  for (const auto& request : server.requests()) EXPECT_FALSE(request.hasHeader("x-injected"));
  EXPECT_EQ(server.requests(routes::kMe).size(), 0u);  // the refused adoption asked for nothing
}

TEST(BaseUrlRule, TheTokenTravelsOnlyOverHttpsOrToThisMachine) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://api.example.com/v1", true}, {"http://127.0.0.1:9/", true},  {"http://127.1.2.3", true},
      {"http://localhost:80", true},         {"http://[::1]:8080", true},    {"http://api.example.com", false},
      {"http://10.0.0.1", false},            {"ftp://127.0.0.1", false},     {"https:///x", false},
      {"/relative", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(welm::base_url_rule::carriesBearerToken(QUrl(url)), allowed) << url;
  }
}

// A client built with a token works from memory alone: adopting another one and signing out change
// its own state but not what is stored.
TEST_F(APIClientTest, AGivenTokenClientNeverPersists) {
  const std::string accepted = server.model().issueToken();
  APIClient given(standinUrl(), QString("given-token"));
  await(given.adoptToken(QString::fromStdString(accepted)));
  EXPECT_EQ(given.userId(), QString::fromStdString(server.model().account().userId));
  given.signOut();
  await(given.keychainIdle());
  // Counts calls because a save followed by a removal would leave an empty store as well.
  EXPECT_EQ(secrets->storeCalls(), 0);
  EXPECT_EQ(secrets->removeCalls(), 0);
  EXPECT_FALSE(QFile::exists(defaults().filePath()));
}

// The user id must go before the new one is asked for. If that request fails, keeping the old id
// would pair one user's id with another's token.
TEST_F(APIClientTest, AdoptingANewTokenClearsTheOldUserIdBeforeTheFetch) {
  const QString first = signIn();
  ASSERT_EQ(defaults().string(APIClient::kUserIdKey), QString::fromStdString(server.model().account().userId));

  // Makes the user id request inside adoptToken() fail after the token has been taken over.
  server.script(routes::kMe, StandinReply::answer(500, R"({"error":"down"})"));
  const auto error = awaitError<kvz::ApiError>(client->adoptToken("second-token"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus, 500);
  EXPECT_EQ(client->token(), QString("second-token"));
  EXPECT_FALSE(client->userId());
  EXPECT_FALSE(defaults().contains(APIClient::kUserIdKey));
  await(client->keychainIdle());
  EXPECT_EQ(secrets->held(), QByteArray("second-token"));
}

// Even a 401 does not undo an adoption: the error goes to the caller and the token stays, in
// memory and in the store, until something replaces or removes it.
TEST_F(APIClientTest, ARejectedAdoptedTokenStaysStored) {
  const auto error = awaitError<kvz::ApiError>(client->adoptToken("not-known-to-the-server"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus, 401);
  EXPECT_EQ(client->token(), QString("not-known-to-the-server"));
  await(client->keychainIdle());
  EXPECT_EQ(secrets->held(), QByteArray("not-known-to-the-server"));
}

// Signing out must work without a previous sign-in: removing what is not there is no error and
// leaves no traces.
TEST_F(APIClientTest, SignOutWithNothingStoredLeavesNothing) {
  await(client->tokenLoaded());
  client->signOut();
  await(client->keychainIdle());
  EXPECT_FALSE(client->token());
  EXPECT_FALSE(client->userId());
  EXPECT_FALSE(secrets->held());
  EXPECT_FALSE(defaults().contains(APIClient::kUserIdKey));
}

// Walks through paths that could write to the log: a failing save, an error answer with a message,
// a pairing. Then it searches the captured lines for the token, the server's address and the
// answer's text.
TEST_F(APIClientTest, NothingLogsTheTokenOrAnAddress) {
  welm::test::LogCapture log;
  secrets->failStores("locked");  // a failing save logs, without the token
  const QString token = signIn();
  server.script(routes::kMe, StandinReply::answer(500, R"({"error":"x","message":"secret body text"})"));
  awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", true));
  await(client->pairDevice("ABCD2345"));
  // The save fails in the background, so its log line exists only after this wait.
  await(client->keychainIdle());
  // Proves that the capture works; with no lines captured the loop below would pass without
  // checking anything.
  EXPECT_TRUE(log.contains("secret store save failed ("));
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(token)) << line.toStdString();
    EXPECT_FALSE(line.contains("standin-")) << line.toStdString();
    EXPECT_FALSE(line.contains("127.0.0.1")) << line.toStdString();
    EXPECT_FALSE(line.contains("secret body text")) << line.toStdString();
  }
}

}  // namespace

namespace {

// One rule for a refused token, whatever the request: a 401, or a 403 whose code names no other
// reason, to a request that carried the current token.
TEST_F(APIClientTest, ARefusedTokenIsReportedOnceByOneRule) {
  struct Case {
    const char* name;
    StandinReply reply;
    bool refused;
  };
  // The status decides first: "unauthorized" on a 500 is no refusal, while a 403 without a body is
  // one, as it names no other reason.
  const Case cases[] = {
      {"401", StandinReply::answer(401, R"({"error":"unauthorized"})"), true},
      {"403 forbidden", StandinReply::answer(403, R"({"error":"forbidden"})"), true},
      {"403 without a body", StandinReply::answer(403, ""), true},
      {"403 billing block", StandinReply::answer(403, R"({"error":"quota_exceeded"})"), false},
      {"403 workspace past due", StandinReply::answer(403, R"({"error":"workspace_past_due"})"), false},
      {"403 recording in progress", StandinReply::answer(403, R"({"error":"recording_in_progress"})"), false},
      {"404", StandinReply::answer(404, R"({"error":"not_found"})"), false},
      {"500", StandinReply::answer(500, R"({"error":"unauthorized"})"), false},
  };
  signIn();
  // One sign-in serves all cases, which works because a refusal is only reported: the client keeps
  // the token, so the next request carries it again.
  for (const Case& c : cases) {
    // A new spy for each case, so the count starts at zero.
    QSignalSpy refused(client.get(), &APIClient::tokenRejected);
    server.script(routes::kCreateRecording, c.reply);
    const auto error = awaitError<kvz::ApiError>(
        client->createRecording(kvz::RecordingSource::online, kvz::MeetingType::general, std::nullopt, std::nullopt,
                                std::nullopt));
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(APIClient::rejectsToken(*error), c.refused) << c.name;
    ASSERT_EQ(refused.size(), c.refused ? 1 : 0) << c.name;
    if (c.refused) {
      // The signal carries the generation of the token it is about, so a receiver can compare it
      // with the current one and ignore a report on a token already replaced.
      EXPECT_EQ(refused[0][0].toULongLong(), client->tokenGeneration()) << c.name;
    }
  }
  // A request without the token proves nothing about it.
  QSignalSpy refused(client.get(), &APIClient::tokenRejected);
  // The same answer counted as a refusal above; here the call is made with false, so no token goes
  // along although the client is signed in.
  server.script(routes::kMe, StandinReply::answer(403, R"({"error":"forbidden"})"));
  EXPECT_TRUE(awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", false)));
  EXPECT_TRUE(refused.isEmpty());
}

// The client remembers that the backend was unreachable, and the first answer after that emits the
// signal and resets the memory.
TEST_F(APIClientTest, AnAnswerAfterAnUnreachableBackendIsAnnouncedOnce) {
  QSignalSpy again(client.get(), &APIClient::answeredAgain);
  server.script(routes::kMe, StandinReply::withFault(StandinReply::Fault::dropConnection));
  EXPECT_TRUE(awaitError<TransportError>(client->get<kvz::MeView>("/v1/me", false)));
  EXPECT_TRUE(again.isEmpty());
  // Any HTTP answer counts, an error status too; the next one is nothing new.
  EXPECT_TRUE(awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", false)));
  EXPECT_EQ(again.size(), 1);
  EXPECT_TRUE(awaitError<kvz::ApiError>(client->get<kvz::MeView>("/v1/me", false)));
  EXPECT_EQ(again.size(), 1);
}

}  // namespace
