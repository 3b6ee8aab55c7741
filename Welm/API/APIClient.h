#pragma once
// The application's one client of the backend. It owns the bearer token and the signed-in user id,
// builds every request in one place (send), and turns every unsuccessful answer into a typed error:
//   - TransportError: no complete HTTP answer (refused, closed, timed out, cancelled, bad URL);
//   - kvz::ApiError: the server answered with a non-2xx status ("http_<status>" when its body is
//     not an error object), or a request was refused locally ("invalid_id", "invalid_token");
//   - kvz::JsonDecodeError: a 2xx answer that does not decode as the expected record;
//   - kvz::JsonEncodeError: a request body that cannot be serialised (nothing is sent).
//
// Threads: lives on the main thread and is used only there. Calls are coroutines over one
// QNetworkAccessManager; they interleave while they wait, so the token and user id need no lock.
// Keychain reads and writes run on a private serial worker thread, never on the main thread.
//
// Requests carry only "Content-Type: application/json" (with a body) and "Authorization" (when
// authorized and a token is held, and only over https or http to a loopback host), beside the
// transport's own headers. Redirects are not followed; cookies and caches are not used. The
// timeout is an idle timeout: a request fails when no byte moved for 60 seconds.
// Nothing here logs a token, a URL or a body.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QCoroTask>

#include "KVZCore/Wire/ApiError.h"
#include "KVZCore/Wire/CreateRecordingResponse.h"
#include "KVZCore/Wire/DevicePairResponse.h"
#include "KVZCore/Wire/GoogleMacStartResponse.h"
#include "KVZCore/Captions/LiveCleanupRequest.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"
#include "KVZCore/Wire/MeView.h"
#include "KVZCore/Wire/MeetingType.h"
#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "KVZCore/Wire/RecordingSource.h"
#include "KVZCore/Wire/RecordingStatusView.h"
#include "KVZCore/Notes/SpeakerNaming.h"
#include "KVZCore/Wire/TranscriptResponse.h"
#include "KVZCore/Wire/WireCodec.h"
#include "API/KeychainTokenStore.h"
#include "Platform/CancelToken.h"
#include "Platform/Courier.h"
#include "Platform/UserDefaults.h"

class QNetworkAccessManager;

namespace welm {

class APIClient : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kUserIdKey = "kvz.signedInUserId";
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{60000};
  // Answers above this size are refused, so a broken server cannot exhaust memory.
  static constexpr qint64 kMaxResponseBytes = 64 * 1024 * 1024;

  struct Response {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
  };

  struct Storage {
    std::shared_ptr<KeychainTokenStore> keychain;
    UserDefaults defaults;
  };

  // The application's client: the token is read from the keychain on the keychain thread (await
  // tokenLoaded(), or simply call; every request waits for it), the user id from the defaults.
  explicit APIClient(QUrl baseURL, QObject* parent = nullptr);
  APIClient(QUrl baseURL, Storage storage, QObject* parent = nullptr);
  // A client with a given token and no user id; it never reads or writes the keychain or the
  // defaults. A token with control characters counts as none.
  APIClient(QUrl baseURL, QString token, QObject* parent = nullptr);
  // Waits a few seconds for queued keychain writes, then interrupts what still waits.
  ~APIClient() override;

  const QUrl& baseURL() const { return baseURL_; }
  std::optional<QString> token() const { return token_; }
  std::optional<QString> userId() const { return userId_; }
  bool isTokenLoaded() const { return tokenLoaded_; }
  // Changes with every token installed or forgotten (sign-in, sign-out).
  std::uint64_t tokenGeneration() const { return tokenGeneration_; }
  QNetworkAccessManager* networkAccessManager() const { return network_; }

  // Completes once the stored token has been read (at once for a client with a given token).
  QCoro::Task<void> tokenLoaded();
  // Completes once every keychain write queued so far has run.
  QCoro::Task<void> keychainIdle();

  // The user-id step: remembers the id and writes it under kUserIdKey.
  void setUserId(QString id);
  // Forgets token and user id, deletes the keychain item and the defaults key. Returns at once;
  // requests in flight keep the token they were sent with.
  void signOut();

  // The server refused the token of `generation` (rejectsToken) on a request that carried it.
  // Emitted before the request's caller sees the error.
 signals:
  void tokenRejected(quint64 generation);
  // The backend answered (any HTTP status) after a request that got no answer at all: what
  // failed to load while it was unreachable may load now.
  void answeredAgain();

 public:
  // For tests: the idle timeout of later requests.
  void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }

  // The base URL followed by `path`, which starts with "/" and is already percent-encoded. One
  // trailing "/" of the base path is dropped, so "https://h/api" and "https://h/api/" both give
  // "https://h/api/v1/me".
  QUrl endpointURL(const QString& path) const;
  // An id as one percent-encoded path segment; throws ApiError "invalid_id" for "", "." and "..".
  static QString pathSegment(const QString& id);
  // A 401, or a 403 whose code names no other reason: the token is refused and the account is
  // signed out.
  static bool rejectsToken(const kvz::ApiError& error);
  // False for a token that could not travel in a header (control characters).
  static bool isUsableToken(const QString& token);

  // The request primitive. `method` is "GET", "POST", "PATCH" or "PUT"; a body makes the request
  // carry "Content-Type: application/json". Returns the answer of any 2xx status.
  QCoro::Task<Response> send(QUrl url, QByteArray method, std::optional<QByteArray> body, bool authorized,
                             CancelToken cancel = {});

  // GET `path` and decode a wire value of type T from the 2xx body.
  template <class T>
  QCoro::Task<T> get(QString path, bool authorized, CancelToken cancel = {}) {
    const Response response = co_await send(endpointURL(path), "GET", std::nullopt, authorized, std::move(cancel));
    co_return kvz::wire::decodeBytes<T>(std::string_view(response.body.constData(), response.body.size()));
  }

  // --- Endpoints ---

  // POST /v1/auth/device-pair without authorization; stores the token and user id.
  QCoro::Task<kvz::DevicePairResponse> pairDevice(QString code, CancelToken cancel = {});
  // POST /v1/auth/google/mac/start without authorization.
  QCoro::Task<kvz::GoogleMacStartResponse> startGoogleSignIn(CancelToken cancel = {});
  // Stores `token` (clearing the user id when the token changes), then GET /v1/me and stores the
  // account's user id. A failed fetch leaves the new token stored and no user id.
  QCoro::Task<kvz::MeView> adoptToken(QString token, CancelToken cancel = {});
  // POST /v1/recordings. Empty `context` and `capture` are left out; `meetingMeta` is sent as a
  // nested object only when it parses to a JSON object, else left out.
  QCoro::Task<kvz::CreateRecordingResponse> createRecording(kvz::RecordingSource source, kvz::MeetingType meetingType,
                                                            std::optional<QString> context,
                                                            std::optional<QString> capture,
                                                            std::optional<QString> meetingMeta,
                                                            CancelToken cancel = {});
  // POST /v1/recordings/<id>/upload-url: a fresh presigned storage URL, as text.
  QCoro::Task<QString> uploadURL(QString recordingId, CancelToken cancel = {});
  // POST /v1/recordings/<id>/complete. The 2xx body must be an object of text values.
  QCoro::Task<void> completeRecording(QString recordingId, double durationMin, std::optional<double> capturedMin,
                                      std::int64_t lostSegments, CancelToken cancel = {});
  // GET /v1/recordings/<id>.
  QCoro::Task<kvz::RecordingStatusView> recordingStatus(QString recordingId, CancelToken cancel = {});

  // GET /v1/notes.
  QCoro::Task<std::vector<kvz::NoteSummary>> notes(CancelToken cancel = {});
  // GET /v1/notes/search with the one query item "q", every reserved character escaped.
  QCoro::Task<std::vector<kvz::NoteSummary>> searchNotes(QString query, CancelToken cancel = {});
  // GET /v1/notes/<id>.
  QCoro::Task<kvz::NoteDetail> note(QString noteId, CancelToken cancel = {});
  // GET /v1/notes/<id>/transcript.
  QCoro::Task<kvz::TranscriptResponse> transcript(QString noteId, CancelToken cancel = {});
  // PATCH /v1/notes/<id>/action-items/<itemId>; any 2xx is success, the body is not read.
  QCoro::Task<void> setActionItemChecked(QString noteId, QString itemId, bool checked, CancelToken cancel = {});
  // PUT /v1/notes/<id>/speakers with the whole name map; the note after the rename.
  QCoro::Task<kvz::NoteDetail> setSpeakerNames(QString noteId, kvz::SpeakerNaming::NameMap names,
                                               CancelToken cancel = {});
  // POST /v1/live/cleanup. Failures after the body is serialised are kvz::LiveCleanupFailure:
  // an unreadable 2xx body gives 503 "unreadable_response", an ApiError its status and code,
  // anything else (transport, time-out, cancellation) the unknown failure.
  QCoro::Task<kvz::LiveCleanupResponse> cleanupLiveCaptions(kvz::LiveCleanupRequest request,
                                                            CancelToken cancel = {});

 private:
  void startTokenLoad();
  void installToken(const QString& token);
  void clearUserId();
  void enqueueKeychain(std::function<void(KeychainTokenStore&)> job);
  static QByteArray jsonBody(const kvz::Json& object);

  QUrl baseURL_;
  std::optional<QString> token_;
  std::optional<QString> userId_;
  // Null for a client with a given token: nothing is persisted.
  std::optional<Storage> storage_;
  QNetworkAccessManager* network_;
  std::chrono::milliseconds idleTimeout_ = kDefaultIdleTimeout;
  bool tokenLoaded_ = true;
  // The last finished request got no HTTP answer (refused, timed out, closed).
  bool unreachable_ = false;
  // Bumped by every change of the token, so a late keychain read cannot undo a newer change.
  std::uint64_t tokenGeneration_ = 0;
  QFuture<void> tokenLoad_;
  QThreadPool keychainThread_;
  // Brings the keychain thread's answers back to this client's thread.
  Courier* courier_;
};

}  // namespace welm
