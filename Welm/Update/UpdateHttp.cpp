/*
 * Runs blocking HTTP downloads with libcurl and turns failures, stops and any status but 200 into
 * an UpdateError. Both entry points get a handle from openHandle, attach a sink for the body and
 * go through perform, which drives the transfer so that a stop token can interrupt it. The write
 * callbacks refuse data by setting a flag in the sink and returning a short count, which makes
 * curl end the transfer. The sinks live on the caller's stack and are read again once perform
 * returns.
 */
#include "Update/UpdateHttp.h"

#include <cstdio>
#include <memory>
#include <stop_token>

#include <QUrl>
#include <curl/curl.h>

#include "API/BaseUrlRule.h"
#include "Update/UpdateError.h"

namespace welm::update_http {

namespace {

// Used for three limits: connecting, the whole exchange in fetch, and the time without progress in
// download. A change here moves all of them.
constexpr long kTimeoutSeconds = 30;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

Curl openHandle(const std::string& url) {
  if (!isAllowedUrl(url)) throw UpdateError("refusing to download from " + url);
  // A static local, so the first call initialises curl once even when threads race. A failure is
  // remembered too, and each later call then throws.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) throw UpdateError("network library failed to start");
  Curl handle(curl_easy_init());
  if (!handle) throw UpdateError("network library failed to start");
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only the first address went through isAllowedUrl, so curl must not move on to another. A
  // redirect answer then fails as a status other than 200.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals, which would affect the whole multithreaded process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  // The star matches every host, so proxy settings from the environment are ignored as well.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  return handle;
}

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// The transfer on a multi handle, so that a stop request wakes its wait at once instead of after
// the next timeout (curl_multi_wakeup may be called from any thread).
CURLcode performUntilStopped(CURL* h, const std::stop_token& stop) {
  Multi multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    // If the stop was requested earlier, the callback runs right here. Leaving this block
    // unregisters it and waits for a call in progress, so it cannot touch the multi handle after
    // its cleanup.
    const std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
    int running = 1;
    while (running > 0) {
      if (stop.stop_requested()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      // The 1000 ms are only an upper bound. A wakeup that arrives between the stop check and this
      // call is not lost: it makes the poll return at once.
      if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    int queued = 0;
    // The multi calls only tell whether driving the transfer worked; how the transfer itself ended
    // is in its DONE message.
    if (running == 0 && result == CURLE_OK) {
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
      }
    }
  }
  // The easy handle has to leave before the multi handle is cleaned up. It stays open, so perform
  // can still ask it for the status.
  curl_multi_remove_handle(multi.get(), h);
  return result;
}

void perform(CURL* h, const std::string& url, bool& overflow, const std::stop_token& stop) {
  const CURLcode code = performUntilStopped(h, stop);
  // The order picks the message. A stop comes first, even one that arrives after the last byte;
  // overflow comes before the curl code, which would report only a write error.
  if (stop.stop_requested()) throw UpdateError("the download of " + url + " was cancelled", UpdateError::Kind::cancelled);
  if (overflow) throw UpdateError("response from " + url + " is larger than announced");
  if (code != CURLE_OK) throw UpdateError(std::string("download of ") + url + " failed: " + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw UpdateError("download of " + url + " failed: HTTP status " + std::to_string(status));
}

struct FetchSink {
  std::string body;
  std::size_t maxBytes;
  bool overflow = false;
};

std::size_t writeToString(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<FetchSink*>(user);
  const std::size_t n = size * count;
  // A chunk that would cross the limit is dropped whole: with a limit of 100 and 90 bytes held, 20
  // more give 110, and the returned 0 ends the transfer.
  if (sink->body.size() + n > sink->maxBytes) {
    sink->overflow = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

struct FileSink {
  std::FILE* file;
  std::uint64_t expected;
  std::uint64_t received = 0;
  bool overflow = false;
  bool writeFailed = false;
  // Borrowed from download's caller, as the file is from download; both outlive the transfer
  // because download blocks.
  const std::function<void(std::uint64_t)>* onData;
};

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const std::size_t n = size * count;
  // Checked before the write, so the file never grows past the expected size.
  if (sink->received + n > sink->expected) {
    sink->overflow = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;
    return 0;
  }
  sink->received += n;
  if (*sink->onData) (*sink->onData)(n);
  return n;
}

}  // namespace

bool isAllowedUrl(const std::string& url) {
  // Strict parsing refuses a malformed address instead of repairing it, so the text curl gets is
  // not judged by a corrected form.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && base_url_rule::carriesBearerToken(parsed);
}

std::string fetch(const std::string& url, std::size_t maxBytes, std::stop_token stop) {
  Curl handle = openHandle(url);
  FetchSink sink{{}, maxBytes};
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, writeToString);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  perform(handle.get(), url, sink.overflow, stop);
  // A member of a local is not moved implicitly on return; without the move the body would be
  // copied.
  return std::move(sink.body);
}

void download(const std::string& url, const std::filesystem::path& file, std::uint64_t expected,
              const std::function<void(std::uint64_t)>& onLength,
              const std::function<void(std::uint64_t)>& onData, std::stop_token stop) {
  Curl handle = openHandle(url);
  // Opening truncates the file before anything is requested. After a failure the partial file
  // stays for the caller to remove.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
  if (!out) throw UpdateError("cannot write " + file.string());
  FileSink sink{out.get(), expected, 0, false, false, &onData};
  CURL* h = handle.get();
  // A stalled transfer ends after 30 s without a byte; a slow steady one may take longer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  bool lengthReported = false;
  struct HeaderState {
    CURL* h;
    bool* reported;
    const std::function<void(std::uint64_t)>* onLength;
  } headerState{h, &lengthReported, &onLength};
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerState);
  // The plus turns the lambda into a plain function pointer, which a variadic call such as
  // curl_easy_setopt needs.
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION,
                   +[](char*, std::size_t size, std::size_t count, void* user) -> std::size_t {
                     auto* state = static_cast<HeaderState*>(user);
                     curl_off_t length = -1;
                     // Runs for each header line and asks until curl knows the length, which is -1
                     // before that. The flag keeps onLength to a single call.
                     if (!*state->reported &&
                         curl_easy_getinfo(state->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                         length >= 0) {
                       *state->reported = true;
                       if (*state->onLength) (*state->onLength)(static_cast<std::uint64_t>(length));
                     }
                     return size * count;
                   });
  perform(h, url, sink.overflow, stop);
  if (sink.writeFailed) throw UpdateError("cannot write " + file.string());
  // Buffered bytes may reach the disk only now, and the closing deleter would drop an error.
  if (std::fflush(out.get()) != 0) throw UpdateError("cannot write " + file.string());
  // A body sent without a length can end early and still count as success for curl, so the count
  // decides.
  if (sink.received != expected) {
    throw UpdateError("download of " + url + " ended after " + std::to_string(sink.received) + " of " +
                      std::to_string(expected) + " bytes");
  }
}

}  // namespace welm::update_http
