/*
 * Sends the client's HTTP requests as coroutines and keeps the bearer token and user id in step
 * with the keychain and the defaults. Endpoint methods build a URL, hand it to send and turn the
 * 2xx answer into a typed result; send waits for the first token load, watches for size and
 * cancellation, and throws a typed error for the rest. Keychain work runs on a single worker
 * thread, and the loaded token comes back through the courier. tokenGeneration_ ties these
 * together: installing a token or signing out raises it, and late results compare it before they
 * change the token or the user id.
 */
#include "API/APIClient.h"

#include <QLoggingCategory>
#include <utility>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>
#include <QCoroFuture>
#include <QCoroNetworkReply>

#include "API/BaseUrlRule.h"
#include "API/TransportError.h"
#include "Platform/WorkerRun.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Captions/LiveCleanupFailure.h"
#include "KVZCore/Captions/LiveCleanupWire.h"
#include "KVZCore/Upload/UploadErrorClassifier.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcApi, "co.quorvanelab.kvz.API")

struct DeleteLater {
  // The reply may be released while its own finished signal is still being delivered, so deletion
  // is left to the event loop.
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Gives names to the failures callers can tell apart; the rest of the 1-199 range, proxy errors
// included, becomes other. OperationCanceledError does not get this far, because send deals with
// it first.
TransportError::Kind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError: return TransportError::Kind::connectionRefused;
    case QNetworkReply::HostNotFoundError: return TransportError::Kind::hostNotFound;
    case QNetworkReply::TimeoutError: return TransportError::Kind::timedOut;
    case QNetworkReply::RemoteHostClosedError: return TransportError::Kind::connectionClosed;
    case QNetworkReply::SslHandshakeFailedError: return TransportError::Kind::secureChannel;
    default: return TransportError::Kind::other;
  }
}

// Network-layer and proxy errors (1-199) mean no complete answer arrived, even when a status line
// did. Higher codes only restate the HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error) { return error > 0 && error < 200; }

kvz::ApiError apiErrorFromBody(int status, const QByteArray& body) {
  try {
    auto error = kvz::wire::decodeBytes<kvz::ApiError>(std::string_view(body.constData(), body.size()));
    // The status line decides, whatever the body said. A 502 with an HTML page takes the other
    // path and becomes "http_502".
    error.httpStatus = status;
    return error;
  } catch (const kvz::JsonDecodeError&) {
    // Not an error object (HTML, empty, another shape): the status alone.
    return kvz::ApiError("http_" + std::to_string(status), std::nullopt, status);
  }
}

std::string utf8(const QString& text) { return text.toStdString(); }

// The view borrows the bytes, so the array must outlive the decoding; callers keep the Response in
// a local for that reason.
std::string_view bytesOf(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

}  // namespace

APIClient::APIClient(QUrl baseURL, QObject* parent)
    : APIClient(std::move(baseURL), Storage{KeychainTokenStore::standard(), UserDefaults::standard()}, parent) {}

APIClient::APIClient(QUrl baseURL, Storage storage, QObject* parent)
    : QObject(parent),
      baseURL_(std::move(baseURL)),
      storage_(std::move(storage)),
      network_(new QNetworkAccessManager(this)),
      courier_(new Courier(this)) {
  keychainThread_.setMaxThreadCount(1);  // one at a time, in the order queued
  // The user id is read right here, so userId() can already answer while the token is still being
  // loaded.
  userId_ = storage_->defaults.string(kUserIdKey);
  startTokenLoad();
}

// Leaves storage_ empty and tokenLoaded_ at its default of true, so requests do not wait and
// enqueueKeychain does nothing.
APIClient::APIClient(QUrl baseURL, QString token, QObject* parent)
    : QObject(parent),
      baseURL_(std::move(baseURL)),
      network_(new QNetworkAccessManager(this)),
      courier_(new Courier(this)) {
  keychainThread_.setMaxThreadCount(1);
  if (isUsableToken(token)) {
    token_ = std::move(token);
  } else {
    qCWarning(lcApi, "the given token holds control characters; using none");
  }
}

APIClient::~APIClient() {
  // A queued save should reach the keychain, but an unanswered unlock prompt must not hold up
  // the end of the program.
  if (!keychainThread_.waitForDone(3000) && storage_) {
    storage_->keychain->interrupt();
    // This second wait has no limit. Worker jobs use courier_ through a raw pointer, so they must
    // have ended before the client's children are destroyed.
    keychainThread_.waitForDone();
  }
}

void APIClient::startTokenLoad() {
  tokenLoaded_ = false;
  // Remembered before the read starts. If a sign-in raises the generation from 0 to 1 meanwhile,
  // the stored token comes back with 0 and is dropped.
  const std::uint64_t generation = tokenGeneration_;
  const auto keychain = storage_->keychain;
  // Finished once the loaded token is in place (or the client is gone before it could be).
  auto applied = std::make_shared<QPromise<void>>();
  applied->start();
  tokenLoad_ = applied->future();
  runOnWorker(keychainThread_, [this, keychain, generation, applied, courier = courier_] {
    // The load sits in the capture list on purpose: it runs on the worker thread before the post.
    // Moved into the lambda's body, it would block the client's own thread.
    courier->post([this, generation, applied, loaded = keychain->load()]() mutable {
      if (generation == tokenGeneration_) {  // else a sign-in or sign-out came first
        if (loaded && !isUsableToken(*loaded)) {
          qCWarning(lcApi, "the stored token holds control characters; ignoring it");
          loaded.reset();
        }
        token_ = std::move(loaded);
        tokenLoaded_ = true;
      }
      // Finished outside the generation check, so waiting requests are released even when the
      // loaded token was dropped.
      applied->finish();
    });
  });
}

QCoro::Task<void> APIClient::tokenLoaded() {
  if (tokenLoaded_) co_return;
  // A local copy of the future keeps the wait independent of the member. A caller already waiting
  // here stays until the keychain read has ended, even if installToken sets the flag sooner.
  const QFuture<void> load = tokenLoad_;
  co_await qCoro(load).waitForFinished();
}

QCoro::Task<void> APIClient::keychainIdle() {
  // An empty job queued behind the others: with one thread working in order, its end means the
  // earlier jobs have ended too. Jobs queued later are not waited for.
  co_await qCoro(runOnWorker(keychainThread_, [] {})).waitForFinished();
}

void APIClient::enqueueKeychain(std::function<void(KeychainTokenStore&)> job) {
  if (!storage_) return;
  runOnWorker(keychainThread_, [keychain = storage_->keychain, job = std::move(job)] { job(*keychain); });
}

void APIClient::installToken(const QString& token) {
  // Raised even when the same token is installed again, so a rejection of an earlier request
  // carries an older number than the current one.
  ++tokenGeneration_;
  tokenLoaded_ = true;
  token_ = token;
  // The result is not needed: a failed save keeps the token in memory until the program ends,
  // and the store has logged why.
  enqueueKeychain([token](KeychainTokenStore& keychain) { keychain.save(token); });
}

void APIClient::setUserId(QString id) {
  // Written to the defaults before the move below, which leaves id without a usable value.
  if (storage_) storage_->defaults.setValue(kUserIdKey, id);
  userId_ = std::move(id);
}

void APIClient::clearUserId() {
  userId_.reset();
  if (storage_) storage_->defaults.remove(kUserIdKey);
}

void APIClient::signOut() {
  ++tokenGeneration_;
  // Requests still waiting on the first load will find no token, and the load's result fails its
  // generation check, so it cannot bring the old token back.
  tokenLoaded_ = true;
  token_.reset();
  // The removal queues behind any save still pending, so a sign-in followed at once by a sign-out
  // ends with the item removed.
  enqueueKeychain([](KeychainTokenStore& keychain) { keychain.remove(); });
  clearUserId();
}

QUrl APIClient::endpointURL(const QString& path) const {
  QString basePath = baseURL_.path(QUrl::FullyEncoded);
  if (basePath.endsWith('/')) basePath.chop(1);
  QUrl url = baseURL_;
  // The path is handled in its encoded form throughout, so an id segment such as "a%2Fb" stays one
  // segment instead of being escaped again or split at the slash.
  url.setPath(basePath + path, QUrl::StrictMode);
  return url;
}

QString APIClient::pathSegment(const QString& id) {
  // Escaping leaves dots as they are, and "." or ".." as a segment could be resolved to another
  // path. An empty id would address the collection instead of one item.
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) {
    throw kvz::ApiError("invalid_id");
  }
  // Everything but the unreserved characters is escaped, "/", "?", "#" and "%" included.
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool APIClient::rejectsToken(const kvz::ApiError& error) {
  // One rule for every caller, the upload's own: a 403 whose code names another reason (a billing
  // block, a recording in progress) is that reason, not a refused token.
  return (error.httpStatus == 401 || error.httpStatus == 403) &&
         kvz::UploadErrorClassifier::classify(error.httpStatus, error.error).kind() == kvz::UploadFailure::Kind::authRequired;
}

bool APIClient::isUsableToken(const QString& token) {
  for (const QChar c : token) {
    // Line feeds and carriage returns fall in this category; inside a header value they would end
    // the header early.
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

QByteArray APIClient::jsonBody(const kvz::Json& object) {
  return QByteArray::fromStdString(kvz::json::serialize(object));
}

QCoro::Task<APIClient::Response> APIClient::send(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                                 bool authorized, CancelToken cancel) {
  const QString scheme = url.scheme().toLower();
  // Checked before the first wait, so a malformed address fails without waiting for the keychain.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    throw TransportError(TransportError::Kind::invalidURL, QNetworkReply::ProtocolUnknownError);
  }
  if (!tokenLoaded_) co_await tokenLoaded();
  // Checked after the wait, because the cancellation may have come while the token was loading;
  // nothing has been sent at this point.
  if (cancel.isCancelled()) throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);

  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(idleTimeout_.count()));
  // A redirect therefore comes back as its own status and is thrown like any other non-2xx answer,
  // for example as "http_302" when the body is no error object.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  if (body) request.setRawHeader("Content-Type", "application/json");
  // The token as it is now; a sign-out or a new token later does not touch this request.
  const bool carriesToken = authorized && token_ && isUsableToken(*token_) && base_url_rule::carriesBearerToken(url);
  if (carriesToken) request.setRawHeader("Authorization", "Bearer " + token_->toUtf8());
  // No suspension lies between reading the token and this line, so the number belongs to the token
  // sent. A later sign-in raises tokenGeneration_ but not this copy.
  const std::uint64_t sentGeneration = tokenGeneration_;

  QNetworkReply* raw = body ? network_->sendCustomRequest(request, method, *body)
                            : network_->sendCustomRequest(request, method);
  const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
  const auto tooLarge = std::make_shared<bool>(false);
  connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64) {
    // Exactly 67108864 bytes still pass; one more aborts. The flag is set before the abort,
    // because the abort ends in OperationCanceledError and the code below must know the cause.
    if (received > kMaxResponseBytes && !*tooLarge) {
      *tooLarge = true;
      raw->abort();
    }
  });
  {
    // The registration lives only as long as the wait; the braces end it before the reply is read
    // and released.
    const CancelToken::Registration abortOnCancel = cancel.onCancel([raw] { raw->abort(); });
    co_await qCoro(raw).waitForFinished();
  }

  const QNetworkReply::NetworkError error = raw->error();
  // A caller's cancellation and the size limit say nothing about whether the backend can be
  // reached, so neither sets the flag. An idle timeout does, although it carries the cancellation
  // code.
  if (!cancel.isCancelled() && !*tooLarge && (isTransportFailure(error) || error == QNetworkReply::OperationCanceledError)) {
    unreachable_ = true;
  }
  // Must come before the cancellation test, or an oversized answer would be reported as a timeout.
  if (*tooLarge) throw TransportError(TransportError::Kind::responseTooLarge, error);
  if (error == QNetworkReply::OperationCanceledError) {
    // Qt ends an idle transfer the same way as an abort; only our own abort is a cancellation.
    throw TransportError(cancel.isCancelled() ? TransportError::Kind::cancelled : TransportError::Kind::timedOut,
                         error);
  }
  if (isTransportFailure(error)) throw TransportError(kindOf(error), error);
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw kvz::ApiError("no_response");
  // The flag is cleared before the signal goes out, so several failed requests followed by one
  // answer, even a 500, give a single signal.
  if (std::exchange(unreachable_, false)) emit answeredAgain();

  Response response{status.toInt(), raw->readAll(), raw->rawHeaderPairs()};
  if (response.status >= 200 && response.status <= 299) co_return response;
  kvz::ApiError failure = apiErrorFromBody(response.status, response.body);
  // The generation goes along so that a receiver can tell a refusal of the current token from a
  // late one about a token already replaced.
  if (carriesToken && rejectsToken(failure)) emit tokenRejected(sentGeneration);
  throw failure;
}

QCoro::Task<kvz::DevicePairResponse> APIClient::pairDevice(QString code, CancelToken cancel) {
  const QByteArray body = jsonBody(kvz::Json{{"code", utf8(code)}});
  const Response response =
      co_await send(endpointURL("/v1/auth/device-pair"), "POST", body, false, std::move(cancel));
  auto pair = kvz::wire::decodeBytes<kvz::DevicePairResponse>(bytesOf(response.body));
  const QString token = QString::fromStdString(pair.token);
  // Decoding and this test come before any state changes, so an unusable answer leaves the present
  // token and user id as they were.
  if (!isUsableToken(token)) throw kvz::ApiError("invalid_token");
  installToken(token);
  // Follows installToken without a suspension, so no other call on this thread sees the new token
  // beside the old user id.
  setUserId(QString::fromStdString(pair.userId));
  co_return pair;
}

QCoro::Task<kvz::GoogleMacStartResponse> APIClient::startGoogleSignIn(CancelToken cancel) {
  const Response response = co_await send(endpointURL("/v1/auth/google/mac/start"), "POST",
                                          jsonBody(kvz::Json::object()), false, std::move(cancel));
  co_return kvz::wire::decodeBytes<kvz::GoogleMacStartResponse>(bytesOf(response.body));
}

QCoro::Task<kvz::MeView> APIClient::adoptToken(QString token, CancelToken cancel) {
  if (!isUsableToken(token)) throw kvz::ApiError("invalid_token");
  // A new account's token must never be paired with the old account's id, even when the
  // account fetch below fails.
  if (token_ != token) clearUserId();
  // Installed before the fetch, because get sends whatever token_ holds.
  installToken(token);
  // Taken after the install has raised it. If that gave 5 and a sign-out during the fetch makes it
  // 6, the user id is not stored, though the account is still returned.
  const std::uint64_t adopted = tokenGeneration_;
  kvz::MeView me = co_await get<kvz::MeView>("/v1/me", true, std::move(cancel));
  // A sign-out or another sign-in while the fetch ran wins; the id would belong to no token.
  if (tokenGeneration_ == adopted) setUserId(QString::fromStdString(me.userId));
  co_return me;
}

QCoro::Task<kvz::CreateRecordingResponse> APIClient::createRecording(kvz::RecordingSource source,
                                                                     kvz::MeetingType meetingType,
                                                                     std::optional<QString> context,
                                                                     std::optional<QString> capture,
                                                                     std::optional<QString> meetingMeta,
                                                                     CancelToken cancel) {
  kvz::Json object{{"source", std::string(kvz::rawValue(source))},
                   {"meetingType", std::string(kvz::rawValue(meetingType))}};
  if (context && !context->isEmpty()) object["context"] = utf8(*context);
  if (capture && !capture->isEmpty()) object["capture"] = utf8(*capture);
  if (meetingMeta && !meetingMeta->isEmpty()) {
    try {
      kvz::Json meta = kvz::json::parse(utf8(*meetingMeta));
      // Valid JSON of another kind, such as the array [1], is dropped as well.
      if (meta.is_object()) object["meetingMeta"] = std::move(meta);
    } catch (const kvz::JsonDecodeError&) {
      // Not JSON: the recording goes up without the meeting's names.
    }
  }
  const QByteArray body = jsonBody(object);
  const Response response = co_await send(endpointURL("/v1/recordings"), "POST", body, true, std::move(cancel));
  co_return kvz::wire::decodeBytes<kvz::CreateRecordingResponse>(bytesOf(response.body));
}

QCoro::Task<QString> APIClient::uploadURL(QString recordingId, CancelToken cancel) {
  // An id that pathSegment refuses throws inside the coroutine, so the caller meets the error on
  // awaiting the task, and nothing is sent.
  const QUrl url = endpointURL("/v1/recordings/" + pathSegment(recordingId) + "/upload-url");
  const Response response = co_await send(url, "POST", jsonBody(kvz::Json::object()), true, std::move(cancel));
  const kvz::Json reply = kvz::json::parse(bytesOf(response.body));
  co_return QString::fromStdString(kvz::JsonObjectReader(reply).string("uploadUrl"));
}

QCoro::Task<void> APIClient::completeRecording(QString recordingId, double durationMin,
                                               std::optional<double> capturedMin, std::int64_t lostSegments,
                                               CancelToken cancel) {
  const QUrl url = endpointURL("/v1/recordings/" + pathSegment(recordingId) + "/complete");
  kvz::Json object{{"durationMin", kvz::json::number(durationMin, "durationMin")}};
  if (capturedMin) object["capturedMin"] = kvz::json::number(*capturedMin, "capturedMin");
  // A zero count is left out, whereas a capturedMin of 0 is sent as long as the optional holds it.
  if (lostSegments > 0) object["lostSegments"] = lostSegments;
  const QByteArray body = jsonBody(object);
  const Response response = co_await send(url, "POST", body, true, std::move(cancel));
  // The answer must be an object of texts; its values are not used.
  const kvz::Json reply = kvz::json::parse(bytesOf(response.body));
  kvz::json::requireObject(reply, "");
  // Read only for the check: {"status":"ok"} passes and so does an empty object, but {"count":3}
  // fails the call despite its 2xx status.
  for (auto it = reply.begin(); it != reply.end(); ++it) kvz::json::readString(it.value(), it.key());
}

QCoro::Task<kvz::RecordingStatusView> APIClient::recordingStatus(QString recordingId, CancelToken cancel) {
  co_return co_await get<kvz::RecordingStatusView>("/v1/recordings/" + pathSegment(recordingId), true,
                                                    std::move(cancel));
}

QCoro::Task<std::vector<kvz::NoteSummary>> APIClient::notes(CancelToken cancel) {
  co_return co_await get<std::vector<kvz::NoteSummary>>("/v1/notes", true, std::move(cancel));
}

QCoro::Task<std::vector<kvz::NoteSummary>> APIClient::searchNotes(QString query, CancelToken cancel) {
  QUrl url = endpointURL("/v1/notes/search");
  // Escaped in full ("+", "&", "=", "#" and "/" too), so the text arrives as one "q" value.
  url.setQuery("q=" + QString::fromLatin1(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
  const Response response = co_await send(url, "GET", std::nullopt, true, std::move(cancel));
  co_return kvz::wire::decodeBytes<std::vector<kvz::NoteSummary>>(bytesOf(response.body));
}

QCoro::Task<kvz::NoteDetail> APIClient::note(QString noteId, CancelToken cancel) {
  co_return co_await get<kvz::NoteDetail>("/v1/notes/" + pathSegment(noteId), true, std::move(cancel));
}

QCoro::Task<kvz::TranscriptResponse> APIClient::transcript(QString noteId, CancelToken cancel) {
  co_return co_await get<kvz::TranscriptResponse>("/v1/notes/" + pathSegment(noteId) + "/transcript", true,
                                                   std::move(cancel));
}

QCoro::Task<void> APIClient::setActionItemChecked(QString noteId, QString itemId, bool checked, CancelToken cancel) {
  // The two ids are escaped separately, so a slash inside either cannot shift the other to a
  // different place in the path.
  const QUrl url = endpointURL("/v1/notes/" + pathSegment(noteId) + "/action-items/" + pathSegment(itemId));
  const QByteArray body = jsonBody(kvz::Json{{"checked", checked}});
  // The answer's body is not read: any 2xx completes the call.
  const Response response = co_await send(url, "PATCH", body, true, std::move(cancel));
  Q_UNUSED(response);
}

QCoro::Task<kvz::NoteDetail> APIClient::setSpeakerNames(QString noteId, kvz::SpeakerNaming::NameMap names,
                                                        CancelToken cancel) {
  const QUrl url = endpointURL("/v1/notes/" + pathSegment(noteId) + "/speakers");
  // Starting from an object and not from a null value makes an empty name map travel as
  // {"speakers":{}}.
  kvz::Json speakers = kvz::Json::object();
  for (const auto& [label, name] : names) speakers[label] = name;
  const QByteArray body = jsonBody(kvz::Json{{"speakers", std::move(speakers)}});
  const Response response = co_await send(url, "PUT", body, true, std::move(cancel));
  co_return kvz::wire::decodeBytes<kvz::NoteDetail>(bytesOf(response.body));
}

QCoro::Task<kvz::LiveCleanupResponse> APIClient::cleanupLiveCaptions(kvz::LiveCleanupRequest request,
                                                                     CancelToken cancel) {
  // A body that cannot be serialised is thrown as it is, before anything is sent.
  const QByteArray body = jsonBody(kvz::LiveCleanupWire::requestBody(request));
  // Declared outside the try so that sending and decoding can each have their own error mapping.
  Response response;
  try {
    response = co_await send(endpointURL("/v1/live/cleanup"), "POST", body, true, std::move(cancel));
  } catch (const kvz::ApiError& error) {
    // By now send has already emitted tokenRejected where it applied; only the error's type
    // changes for the caller.
    throw kvz::LiveCleanupFailure(error.httpStatus, error.error);
  } catch (const kvz::LiveCleanupFailure&) {
    // Needed ahead of the catch-all, which would otherwise replace the status and code with the
    // unknown failure.
    throw;
  } catch (...) {
    throw kvz::LiveCleanupFailure::unknown();
  }
  try {
    co_return kvz::wire::decodeBytes<kvz::LiveCleanupResponse>(bytesOf(response.body));
  } catch (const kvz::JsonDecodeError&) {
    throw kvz::LiveCleanupFailure(503, "unreadable_response");
  }
}

}  // namespace welm
