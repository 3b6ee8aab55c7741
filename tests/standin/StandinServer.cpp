#include "StandinServer.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace welm::standin {

namespace {

using Clock = std::chrono::steady_clock;

struct Route {
  std::string key;
  std::string method;
  std::vector<std::string> segments;  // "{x}" matches any one segment
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<Route> makeRoutes() {
  // Literal routes before placeholders, so "/v1/notes/search" is not read as a note id.
  const std::vector<std::string> keys = {
      routes::kDevicePair, routes::kGoogleStart, routes::kGoogleAuthorize, routes::kAppleAuthorize, routes::kMe,
      routes::kCreateRecording, routes::kNotes, routes::kSearchNotes, routes::kLiveCleanup,
      routes::kUploadUrl, routes::kCompleteRecording, routes::kRecordingStatus, routes::kNote,
      routes::kTranscript, routes::kActionItem, routes::kSpeakers, routes::kStoragePut,
  };
  std::vector<Route> table;
  for (const std::string& key : keys) {
    const std::size_t space = key.find(' ');
    table.push_back({key, key.substr(0, space), split(key.substr(space + 1), '/')});
  }
  return table;
}

// The route of `method` and the raw path, with its placeholder values decoded segment by segment,
// so an escaped "/" stays inside its segment.
std::pair<std::string, std::vector<std::string>> matchRoute(const std::string& method, const std::string& rawPath) {
  static const std::vector<Route> table = makeRoutes();
  const std::vector<std::string> segments = split(rawPath, '/');
  for (const Route& route : table) {
    if (route.method != method || route.segments.size() != segments.size()) continue;
    std::vector<std::string> params;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const std::string& pattern = route.segments[i];
      if (!pattern.empty() && pattern.front() == '{') {
        params.push_back(percentDecode(segments[i], false));
      } else {
        matches = pattern == segments[i];
      }
    }
    if (matches) return {route.key, params};
  }
  return {};
}

std::multimap<std::string, std::string> parseQuery(const std::string& query) {
  std::multimap<std::string, std::string> items;
  if (query.empty()) return items;
  for (const std::string& item : split(query, '&')) {
    const std::size_t equals = item.find('=');
    items.emplace(percentDecode(item.substr(0, equals), true),
                  equals == std::string::npos ? std::string() : percentDecode(item.substr(equals + 1), true));
  }
  return items;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

StandinRequest describe(const httplib::Request& req) {
  StandinRequest request;
  request.method = req.method;
  request.target = req.target;
  const std::size_t question = req.target.find('?');
  const std::string rawPath = req.target.substr(0, question);
  request.path = percentDecode(rawPath, false);
  if (question != std::string::npos) request.query = parseQuery(req.target.substr(question + 1));
  std::tie(request.route, request.params) = matchRoute(req.method, rawPath);
  for (const auto& [name, value] : req.headers) {
    // The library adds the peer's and its own address as pseudo-headers; they were never sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    request.headers.emplace(lower(name), value);
  }
  request.body = req.body;
  request.bodySize = req.body.size();
  request.arrivedAt = Clock::now();
  return request;
}

// The size and SHA-256 of a body that was hashed as it arrived instead of being kept.
struct StreamedBody {
  std::uint64_t size = 0;
  std::string sha256;  // empty above StandinServer::kMaxHashedBytes
};

// Reads a storage upload in pieces, so a body of gigabytes costs no memory here.
StreamedBody hashBody(const httplib::ContentReader& content) {
  StreamedBody streamed;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  content([&](const char* data, std::size_t size) {
    streamed.size += size;
    if (streamed.size <= StandinServer::kMaxHashedBytes) EVP_DigestUpdate(context.get(), data, size);
    return true;
  });
  if (streamed.size > StandinServer::kMaxHashedBytes) return streamed;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    streamed.sha256.push_back(digits[digest[i] >> 4]);
    streamed.sha256.push_back(digits[digest[i] & 0xf]);
  }
  return streamed;
}

void addUnknownKeys(kvz::Json& value) {
  if (value.is_object()) {
    value["standinUnknownKey"] = kvz::Json{{"nested", kvz::Json::array({1, "two", nullptr})}};
    value["standinUnknownFlag"] = true;
  } else if (value.is_array()) {
    for (kvz::Json& element : value) addUnknownKeys(element);
  }
}

// The library's own stop() does nothing until its accept loop has begun, so a stop right after
// start() left that loop running and the join waiting for ever. Taking the listening socket away
// ends the loop whether it has begun or not.
class Listener final : public httplib::Server {
 public:
  // Wakes a waiting accept and keeps the loop from starting; returns the socket, to be closed once
  // the loop has ended (so its number cannot be reused under a running accept).
  int endListening() {
    const int socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET) ::shutdown(socket, SHUT_RDWR);
    return socket;
  }
};

}  // namespace

struct StandinServer::Impl {
  Listener http;
  std::thread thread;
  StandinModel model;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<StandinRequest> log;
  std::map<std::string, std::deque<StandinReply>> scripts;
  std::map<std::string, StandinReply> always;
  std::map<std::string, int> barrierArrivals;
  int held = 0;
  std::uint64_t releases = 0;
  bool stopping = false;
  Clock::time_point lastActivity = Clock::now();

  void handle(const httplib::Request& req, httplib::Response& res, const StreamedBody* streamed = nullptr);
  void handlePut(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content);
  StandinReply takeReply(const StandinRequest& request);
  bool waitHeld(const std::function<bool()>& done, Clock::time_point deadline);
};

StandinReply StandinServer::Impl::takeReply(const StandinRequest& request) {
  auto queued = scripts.find(request.route);
  if (queued != scripts.end() && !queued->second.empty()) {
    StandinReply reply = std::move(queued->second.front());
    queued->second.pop_front();
    return reply;
  }
  const auto sticky = always.find(request.route);
  if (sticky != always.end()) return sticky->second;
  return {};
}

// Holds the calling request until `done` (checked under the mutex), stop or `deadline`. False when
// the server is stopping.
bool StandinServer::Impl::waitHeld(const std::function<bool()>& done, Clock::time_point deadline) {
  std::unique_lock lock(mutex);
  ++held;
  changed.notify_all();
  changed.wait_until(lock, deadline, [&] { return stopping || done(); });
  --held;
  changed.notify_all();
  return !stopping;
}

void StandinServer::Impl::handlePut(const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& content) {
  const std::string rawPath = req.target.substr(0, req.target.find('?'));
  if (matchRoute(req.method, rawPath).first == routes::kStoragePut) {
    const StreamedBody streamed = hashBody(content);
    handle(req, res, &streamed);
    return;
  }
  httplib::Request withBody = req;
  content([&withBody](const char* data, std::size_t size) {
    withBody.body.append(data, size);
    return true;
  });
  handle(withBody, res);
}

void StandinServer::Impl::handle(const httplib::Request& req, httplib::Response& res, const StreamedBody* streamed) {
  StandinRequest request = describe(req);
  if (streamed) {
    request.bodyStreamed = true;
    request.bodySize = streamed->size;
    request.bodySha256 = streamed->sha256;
  }
  StandinReply reply;
  // Counted with the log entry: a release sent as soon as a test sees the request must free it.
  std::uint64_t releasesAtArrival = 0;
  {
    const std::lock_guard lock(mutex);
    releasesAtArrival = releases;
    lastActivity = Clock::now();
    log.push_back(request);
    if (log.size() > kMaxLoggedRequests) log.pop_front();
    reply = takeReply(request);
    changed.notify_all();
  }

  bool running = true;
  if (reply.delay.count() > 0) {
    running = waitHeld([] { return false; }, Clock::now() + std::min<Clock::duration>(reply.delay, kMaxHold));
  }
  if (running && reply.barrier > 0) {
    {
      const std::lock_guard lock(mutex);
      ++barrierArrivals[request.route];
    }
    running = waitHeld([&] { return barrierArrivals[request.route] >= reply.barrier; }, Clock::now() + kMaxHold);
  }
  if (running && reply.fault == StandinReply::Fault::hang) {
    running = waitHeld([&] { return releases != releasesAtArrival; }, Clock::now() + kMaxHold);
  }
  if (!running) {
    res.status = 503;
    res.set_content(R"({"error":"standin_stopping"})", "application/json");
    return;
  }

  StandinModel::Answer answer;
  if (reply.status && reply.body) {
    answer = {*reply.status, *reply.body, {}};
  } else if (request.route.empty()) {
    answer = {404, R"({"error":"not_found"})", {}};
  } else {
    try {
      answer = model.handle(request, "http://127.0.0.1:" + std::to_string(port));
    } catch (const std::exception&) {
      answer = {400, R"({"error":"bad_request"})", {}};  // a body of an unexpected shape
    }
    if (reply.status) answer.status = *reply.status;
    if (reply.body) answer.body = *reply.body;
  }

  switch (reply.fault) {
    case StandinReply::Fault::dropConnection:
      // Under an error status the client may settle on the status before it sees the close; a
      // success status leaves the lost connection as the only failure.
      if (!reply.status) answer.status = 200;
      break;
    case StandinReply::Fault::garbageBody:
      if (!reply.status) answer.status = 200;
      answer.body = "<html>\x01 this is not JSON {\"";
      break;
    case StandinReply::Fault::unknownKeys: {
      kvz::Json value = kvz::Json::parse(answer.body, nullptr, false);
      if (!value.is_discarded()) {
        addUnknownKeys(value);
        answer.body = value.dump();
      }
      break;
    }
    default: break;
  }

  res.status = answer.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!answer.location.empty()) res.set_header("Location", answer.location);
  if (reply.fault == StandinReply::Fault::dropConnection) {
    // Promise more than is sent, send part of it, then give up: the client sees the connection
    // close in the middle of the body.
    const std::string body = answer.body.empty() ? std::string("{") : answer.body;
    const std::size_t part = std::max<std::size_t>(1, body.size() / 2);
    res.set_content_provider(body.size() + 64, reply.contentType,
                             [body, part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body.data(), part);
                               return false;
                             });
    return;
  }
  res.set_content(answer.body, reply.contentType);
}

StandinServer::StandinServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  impl.http.set_keep_alive_timeout(2);
  impl.http.set_read_timeout(10);
  impl.http.set_write_timeout(10);
  // Every request goes through one handler, which routes on the raw target itself: the library
  // would route on the decoded path, where an escaped "/" inside an id splits the segment.
  const auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); };
  const std::string any = R"([\s\S]*)";
  impl.http.Get(any, handler);
  impl.http.Post(any, handler);
  // Storage uploads are hashed as they arrive; other bodies are read whole.
  impl.http.Put(any, [&impl](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content) { impl.handlePut(req, res, content); });
  impl.http.Patch(any, handler);
  impl.http.Delete(any, handler);
}

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start(int port) {
  Impl& impl = *impl_;
  if (impl.thread.joinable()) return true;
  impl.port = port == 0 ? impl.http.bind_to_any_port("127.0.0.1") : (impl.http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (impl.port <= 0) return false;
  {
    const std::lock_guard lock(impl.mutex);
    impl.stopping = false;
    impl.lastActivity = Clock::now();
  }
  impl.thread = std::thread([&impl] { impl.http.listen_after_bind(); });
  return true;
}

void StandinServer::stop() {
  Impl& impl = *impl_;
  {
    const std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    impl.changed.notify_all();
  }
  const int listening = impl.http.endListening();
  if (impl.thread.joinable()) impl.thread.join();
  if (listening != INVALID_SOCKET) ::close(listening);
}

int StandinServer::port() const { return impl_->port; }

std::string StandinServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

StandinModel& StandinServer::model() { return impl_->model; }

void StandinServer::script(const std::string& route, StandinReply reply) {
  const std::lock_guard lock(impl_->mutex);
  impl_->scripts[route].push_back(std::move(reply));
}

void StandinServer::scriptAlways(const std::string& route, StandinReply reply) {
  const std::lock_guard lock(impl_->mutex);
  impl_->always[route] = std::move(reply);
}

void StandinServer::clearScripts() {
  const std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
  impl_->always.clear();
  impl_->barrierArrivals.clear();
}

void StandinServer::releaseHeld() {
  const std::lock_guard lock(impl_->mutex);
  ++impl_->releases;
  impl_->changed.notify_all();
}

int StandinServer::heldCount() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

bool StandinServer::waitForHeld(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->held >= count; });
}

std::vector<StandinRequest> StandinServer::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return {impl_->log.begin(), impl_->log.end()};
}

std::vector<StandinRequest> StandinServer::requests(const std::string& route) const {
  const std::lock_guard lock(impl_->mutex);
  std::vector<StandinRequest> matching;
  for (const StandinRequest& request : impl_->log) {
    if (request.route == route) matching.push_back(request);
  }
  return matching;
}

bool StandinServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

void StandinServer::clearLog() {
  const std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

std::chrono::steady_clock::time_point StandinServer::lastActivity() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->lastActivity;
}

}  // namespace welm::standin
