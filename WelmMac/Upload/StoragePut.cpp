/*
 * Sends one recording to a storage address by HTTP PUT, as a coroutine. put() gets a checked URL
 * from target(), opens the file, builds a request that shares no cookies, cache or credentials,
 * and waits while the file streams out. Returning means a 2xx answer; cancellation is thrown as
 * TransportError, the other failures it detects as StoragePutError.
 */
#include "Upload/StoragePut.h"

#include <memory>

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoroNetworkReply>

#include "API/AppConfig.h"
#include "API/TransportError.h"
#include "Upload/StoragePutError.h"
#include "Upload/UploadProgressReporter.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcStorage, "co.quorvanelab.kvz.mac.StorageUpload")

struct DeleteLater {
  // A reply must not be deleted directly inside its own signal, and the coroutine may resume from
  // one.
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Network-layer and proxy errors (1-199) mean no complete answer arrived, even when a status
// line did; higher codes only restate the HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error) { return error > 0 && error < 200; }

}  // namespace

std::optional<QUrl> StoragePut::target(const QString& uploadURL) {
  // Checks the address as given; the rewritten one is checked again below.
  if (!QUrl(uploadURL, QUrl::StrictMode).isValid()) return std::nullopt;
  QUrl url(AppConfig::redirectToDevStorage(uploadURL), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return std::nullopt;
  }
  // Drops a user:password@ part, so it is never sent as a login.
  url.setUserInfo(QString());
  return url;
}

// The by-value parameters live in the coroutine frame across the wait; the network manager is only
// pointed to and must outlive it.
QCoro::Task<void> StoragePut::put(QNetworkAccessManager* network, std::filesystem::path file, QString uploadURL,
                                  Options options, CancelToken cancel) {
  const std::optional<QUrl> url = target(uploadURL);
  if (!url) {
    qCWarning(lcStorage, "refusing an upload address that is no http or https URL");
    throw StoragePutError();
  }
  if (cancel.isCancelled()) throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);

  // The transport reads the body from this file in small pieces while it sends.
  auto body = std::make_unique<QFile>(QString::fromStdString(file.string()));
  // A sequential device has no known size, which the length header needs.
  if (!body->open(QIODevice::ReadOnly) || body->isSequential()) {
    qCWarning(lcStorage, "cannot read the recording to upload: %s", qUtf8Printable(body->errorString()));
    throw StoragePutError();
  }

  QNetworkRequest request(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/mp4"));
  request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
  request.setTransferTimeout(static_cast<int>(options.timeout.count()));
  // Redirects are not followed: a 307 ends below as StoragePutError(307).
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

  QNetworkReply* raw = network->put(request, body.get());
  const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
  // The file must outlive the reply, which may still read from it until it is deleted.
  body.release()->setParent(raw);

  const UploadProgressReporter reporter(options.progress);
  QObject::connect(raw, &QNetworkReply::uploadProgress, raw,
                   [reporter](qint64 sent, qint64 total) { reporter.bytesSent(sent, total); });
  // The answer's body is not used; drop it as it comes so it cannot pile up in memory.
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw] { raw->skip(raw->bytesAvailable()); });
  {
    // abort() makes the reply finish, so a cancel also ends the wait.
    const CancelToken::Registration abortOnCancel = cancel.onCancel([raw] { raw->abort(); });
    co_await qCoro(raw).waitForFinished();
  }

  // Must come before the error check: an aborted reply carries OperationCanceledError (5), which
  // would count as a transport failure.
  if (cancel.isCancelled()) throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);
  const QNetworkReply::NetworkError error = raw->error();
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A connection closed after a 200 status line has error 2 and throws here without a code; a 403
  // has error 201 and goes on to the status check.
  if (isTransportFailure(error) || !status.isValid()) {
    qCWarning(lcStorage, "storage upload failed without an answer (network error %d)", static_cast<int>(error));
    throw StoragePutError();
  }
  const int code = status.toInt();
  if (code < 200 || code > 299) throw StoragePutError(code);
}

}  // namespace welm
