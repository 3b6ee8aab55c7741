/*
 * Checks and rewrites the upload address, sends the file with one PUT and turns each result other
 * than a 2xx answer into an exception. Cancellation becomes a TransportError, everything else a
 * StoragePutError, so callers can tell the two apart by type.
 */
#include "Upload/StoragePut.h"

#include <memory>

#include <QLoggingCategory>
#include <QNetworkReply>

#include "API/AppConfig.h"
#include "API/TransportError.h"
#include "Platform/FileUpload.h"
#include "Upload/StoragePutError.h"
#include "Upload/UploadProgressReporter.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcStorage, "co.quorvanelab.kvz.StorageUpload")

}  // namespace

std::optional<QUrl> StoragePut::target(const QString& uploadURL) {
  // The address is checked strictly before the rewrite and again after it, since the rewrite
  // yields a new string.
  if (!QUrl(uploadURL, QUrl::StrictMode).isValid()) return std::nullopt;
  QUrl url(AppConfig::redirectToDevStorage(uploadURL), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A relative address can be a valid QUrl, so the host and scheme are tested too.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return std::nullopt;
  }
  url.setUserInfo(QString());
  return url;
}

QCoro::Task<void> StoragePut::put(std::filesystem::path file, QString uploadURL, Options options, CancelToken cancel) {
  const std::optional<QUrl> url = target(uploadURL);
  if (!url) {
    qCWarning(lcStorage, "refusing an upload address that is no http or https URL");
    throw StoragePutError();
  }
  if (cancel.isCancelled()) throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);

  FileUpload::Request request;
  request.url = *url;
  request.file = std::move(file);
  request.headers = {{"Content-Type", "audio/mp4"}};
  request.idleTimeout = options.timeout;
  const UploadProgressReporter reporter(std::move(options.progress));
  // A named callback, not a temporary inside the co_await expression: GCC 12 destroys such
  // temporaries twice.
  FileUpload::Progress progress = [reporter](std::int64_t sent, std::int64_t total) { reporter.bytesSent(sent, total); };
  const FileUpload::Result result = co_await FileUpload::put(std::move(request), std::move(progress), cancel);

  // The token is asked even after an answer: a cancel that came in meanwhile wins over a 200.
  if (cancel.isCancelled() || result.kind == FileUpload::Result::Kind::cancelled) {
    throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);
  }
  if (result.kind != FileUpload::Result::Kind::answered) {
    qCWarning(lcStorage, "storage upload failed without an answer: %s", result.reason.c_str());
    throw StoragePutError();
  }
  // 204 returns normally; 302 throws with status 302, since redirects count as failures.
  if (result.status < 200 || result.status > 299) throw StoragePutError(result.status);
}

}  // namespace welm
