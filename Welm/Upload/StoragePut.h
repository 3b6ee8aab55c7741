#pragma once
// The storage upload of a recording: one PUT of the audio file to the presigned address the
// backend gave. The body is streamed from disk with the file's real Content-Length (never chunked,
// never read into memory), the only header of our own is "Content-Type: audio/mp4" (never an
// "Authorization"), only http and https are allowed, and redirects are not followed. The address
// is never logged: its query carries the storage signature.
//
// Threads: main thread; the transfer itself runs on a thread of its own (FileUpload).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "Platform/CancelToken.h"

namespace welm {

class StoragePut {
 public:
  StoragePut() = delete;

  // Long enough for a long recording over a slow link. The transport counts it from the last byte
  // that moved, so a transfer that keeps moving never times out.
  static constexpr std::chrono::seconds kDefaultTimeout{7200};

  struct Options {
    std::chrono::milliseconds timeout = kDefaultTimeout;
    // Fraction of the body sent; only when the total is known. Main thread.
    std::function<void(double)> progress;
  };

  // Uploads `file` to `uploadURL` (passed through the development storage rewrite first). Returns
  // on a 2xx answer, whose body is ignored. Throws StoragePutError with the status of any other
  // answer (a redirect included), or without a status for an address that is no http(s) URL
  // (nothing is sent), an unreadable file, a broken connection or a time-out. Throws
  // TransportError "cancelled" when `cancel` fires; the transfer is aborted at once.
  static QCoro::Task<void> put(std::filesystem::path file, QString uploadURL, Options options, CancelToken cancel);

  // The address to upload to, or none when `uploadURL` (after the development storage rewrite) is
  // not an absolute http or https URL with a host. Credentials in it are dropped, so the transport
  // cannot turn them into an "Authorization".
  static std::optional<QUrl> target(const QString& uploadURL);
};

}  // namespace welm
