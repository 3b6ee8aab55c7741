#pragma once
// One HTTP PUT of a file, streamed from disk with its real Content-Length, over libcurl on a
// thread of its own: Qt's network access manager hands an upload body from thread to thread in
// 16 KiB pieces, which caps a loopback upload at a fraction of what the link carries.
//
// Only http and https; no redirect is followed, no credentials, cookies or netrc are used, and no
// header is sent beyond the transport's own (Host, Content-Length) and the given ones.
//
// Threads: put() is called and completes on the main thread; progress reports arrive there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "Platform/CancelToken.h"

namespace welm {

class FileUpload {
 public:
  FileUpload() = delete;

  struct Request {
    QUrl url;
    std::filesystem::path file;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // The transfer fails when no byte moved either way for this long.
    std::chrono::milliseconds idleTimeout{60000};
  };

  struct Result {
    enum class Kind {
      answered,   // a complete answer came; `status` holds its HTTP status
      cancelled,  // `cancel` fired; the connection was dropped
      timedOut,   // nothing moved for the idle timeout
      failed,     // no usable answer: unreadable file, refused or broken connection, bad URL...
    };
    Kind kind = Kind::failed;
    int status = 0;
    std::string reason;  // for the log; never holds the URL
  };

  // Bytes of the body sent so far and the body's size.
  using Progress = std::function<void(std::int64_t sent, std::int64_t total)>;

  // Never throws. Cancelling ends the transfer at once.
  static QCoro::Task<Result> put(Request request, Progress progress, CancelToken cancel);
};

}  // namespace welm
