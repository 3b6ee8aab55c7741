#include "Platform/FileUpload.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <QCoroFuture>
#include <QThreadPool>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/SharedCourier.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileDeleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using File = std::unique_ptr<std::FILE, FileDeleter>;

// How often the transfer loop looks at the idle clock when nothing happens.
constexpr int kPollMillis = 100;
// Bigger pieces than libcurl's default keep a fast link busy with few calls.
constexpr long kUploadBufferBytes = 512 * 1024;

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared between the main thread (cancel) and the transfer thread.
struct Shared {
  std::atomic<bool> cancelRequested{false};
  std::mutex multiMutex;
  CURLM* multi = nullptr;  // set while the transfer loop runs, under multiMutex

  void requestCancel() {
    cancelRequested.store(true);
    const std::lock_guard lock(multiMutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

// State of the transfer thread, reached from libcurl's progress callback.
struct Transfer {
  std::shared_ptr<Shared> shared;
  // Progress reports travel to the caller's thread; the transfer may outlive its caller.
  std::shared_ptr<Courier> progressCourier;
  FileUpload::Progress progress;
  Clock::time_point lastMoved = Clock::now();
  curl_off_t lastSent = -1;
  curl_off_t lastReceived = -1;
  curl_off_t lastReportedSent = -1;
};

int onProgress(void* data, curl_off_t, curl_off_t received, curl_off_t total, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(data);
  if (sent != transfer->lastSent || received != transfer->lastReceived) {
    transfer->lastSent = sent;
    transfer->lastReceived = received;
    transfer->lastMoved = Clock::now();
  }
  // At most one report per thousandth of the body, and always the last one.
  if (transfer->progress && total > 0 && sent != transfer->lastReportedSent &&
      (sent == total || transfer->lastReportedSent < 0 || (sent - transfer->lastReportedSent) * 1000 >= total)) {
    transfer->lastReportedSent = sent;
    const std::int64_t sentNow = sent;
    const std::int64_t totalNow = total;
    transfer->progressCourier->post([progress = transfer->progress, sentNow, totalNow] { progress(sentNow, totalNow); });
  }
  return transfer->shared->cancelRequested.load() ? 1 : 0;
}

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

FileUpload::Result failure(std::string reason) { return {FileUpload::Result::Kind::failed, 0, std::move(reason)}; }

// The blocking transfer, run on its own thread.
FileUpload::Result transfer(const FileUpload::Request& request, Transfer& state) {
  const int fd = ::open(request.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open the file");
  File file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return failure("cannot open the file");
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return failure("not a regular file");

  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) return failure("cannot set up the transfer");
  List headers;
  for (const auto& [name, value] : request.headers) {
    const QByteArray line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.constData());
    if (grown == nullptr) return failure("cannot set up the transfer");
    (void)headers.release();
    headers.reset(grown);
  }
  // Drop libcurl's own "Accept" and "Expect: 100-continue": the request carries what we say.
  for (const char* removed : {"Accept:", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), removed);
    if (grown == nullptr) return failure("cannot set up the transfer");
    (void)headers.release();
    headers.reset(grown);
  }

  const QByteArray url = request.url.toEncoded();
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_READDATA, file.get());
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discardBody);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return failure("cannot set up the transfer");

  {
    const std::lock_guard lock(state.shared->multiMutex);
    state.shared->multi = multi.get();
  }
  FileUpload::Result result;
  bool decided = false;
  int running = 1;
  state.lastMoved = Clock::now();
  while (!decided) {
    if (state.shared->cancelRequested.load()) {
      result = {FileUpload::Result::Kind::cancelled, 0, "cancelled"};
      break;
    }
    const CURLMcode performed = curl_multi_perform(multi.get(), &running);
    if (performed != CURLM_OK) {
      result = failure(curl_multi_strerror(performed));
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      decided = true;
      const CURLcode code = message->data.result;
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      if (code == CURLE_OK && status > 0) {
        result = {FileUpload::Result::Kind::answered, static_cast<int>(status), {}};
      } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result = {FileUpload::Result::Kind::cancelled, 0, "cancelled"};
      } else {
        result = failure(curl_easy_strerror(code));
      }
    }
    if (decided) break;
    if (running == 0) {
      result = failure("the transfer ended without an answer");
      break;
    }
    if (Clock::now() - state.lastMoved > request.idleTimeout) {
      result = {FileUpload::Result::Kind::timedOut, 0, "timed out"};
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMillis, nullptr);
  }
  {
    const std::lock_guard lock(state.shared->multiMutex);
    state.shared->multi = nullptr;
  }
  curl_multi_remove_handle(multi.get(), e);
  return result;
}

// Transfers block their thread for as long as they run, so they keep off the shared pool. The
// pool joins its threads at exit, also those of a caller that was never resumed.
QThreadPool& transferPool() {
  static QThreadPool pool;
  return pool;
}

// Cancels the transfer when its caller goes, whether it ended or was destroyed while suspended,
// and from then on drops the progress reports still on their way.
class CallerPresence {
 public:
  explicit CallerPresence(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~CallerPresence() {
    *present_ = false;
    shared_->requestCancel();
  }
  CallerPresence(const CallerPresence&) = delete;
  CallerPresence& operator=(const CallerPresence&) = delete;

  // Main thread only, like the flag it reads.
  FileUpload::Progress guard(FileUpload::Progress progress) const {
    if (!progress) return {};
    return [present = present_, progress = std::move(progress)](std::int64_t sent, std::int64_t total) {
      if (*present) progress(sent, total);
    };
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<bool> present_ = std::make_shared<bool>(true);
};

}  // namespace

QCoro::Task<FileUpload::Result> FileUpload::put(Request request, Progress progress, CancelToken cancel) {
  if (cancel.isCancelled()) co_return Result{Result::Kind::cancelled, 0, "cancelled"};
  const QString scheme = request.url.scheme().toLower();
  if (!request.url.isValid() || request.url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    co_return failure("not an http or https URL");
  }
  initialiseCurl();

  auto shared = std::make_shared<Shared>();
  const CallerPresence presence(shared);
  auto state = std::make_shared<Transfer>();
  state->shared = shared;
  state->progressCourier = sharedCourier();
  state->progress = presence.guard(std::move(progress));

  const CancelToken::Registration stop = cancel.onCancel([shared] { shared->requestCancel(); });
  QFuture<Result> done = runOnWorker(transferPool(), [request = std::move(request), state]() -> Result {
    try {
      return transfer(request, *state);
    } catch (const std::exception& error) {
      return failure(error.what());
    }
  });
  co_return co_await done;
}

}  // namespace welm
