/*
 * Keeps the list of recording streams on real inputs by asking the sound server, and emits
 * changed() when the list differs. The control thread connects, waits and retries; libpulse
 * callbacks fill a ListQuery and wake it, and the result goes through the courier to setStreams.
 * Connection events only queue work on the control thread. A failed read drops the connection,
 * publishes an empty list and is tried again after a delay.
 */
#include "Detection/PulseAudioInputProbe.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcInputProbe, "co.quorvanelab.kvz.AudioInputProbe")

namespace welm {

namespace {

// The source index stays beside the stream until both lists are in, since only then can streams on
// monitors be dropped.
struct RawStream {
  std::uint32_t index = 0;
  std::uint32_t source = 0;
  AudioInputStream stream;
};

// Filled by the list callbacks on the loop thread, read by the waiting control thread; the
// connection's lock orders the two.
struct ListQuery {
  PulseConnection* connection = nullptr;
  bool finished = false;
  std::set<std::uint32_t> inputSources;  // sources that are not the monitor of a sink
  std::vector<RawStream> streams;
};

// Copies the text, because libpulse keeps ownership of the returned pointer; a missing key gives
// an empty string.
std::string property(const pa_proplist* list, const char* key) {
  const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
  return value != nullptr ? std::string(value) : std::string();
}

// The whole text must be a positive number: "1234" passes, "0", "-5" and "1234 " do not.
std::optional<pid_t> parsePid(const std::string& text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Runs once per source with eol 0, then with a nonzero eol at the end of the list or on an error.
// Both endings set finished, so the waiting thread wakes either way.
void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<ListQuery*>(userdata);
  if (query == nullptr) return;
  if (eol == 0 && info != nullptr) {
    if (info->monitor_of_sink == PA_INVALID_INDEX) query->inputSources.insert(info->index);
    return;
  }
  query->finished = true;
  query->connection->signal();
}

void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
  auto* query = static_cast<ListQuery*>(userdata);
  if (query == nullptr) return;
  if (eol == 0 && info != nullptr) {
    // A corked stream is paused and records nothing at the moment.
    if (info->corked != 0) return;
    const std::optional<pid_t> pid = parsePid(property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID));
    if (!pid) return;  // a stream that names no process cannot be told apart
    query->streams.push_back({info->index, info->source,
                              {*pid, property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                               property(info->proplist, PA_PROP_APPLICATION_NAME)}});
    return;
  }
  query->finished = true;
  query->connection->signal();
}

}  // namespace

PulseAudioInputProbe::PulseAudioInputProbe(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), thread_("welm-input-probe") {
  // readUntilConnected indexes up to size() - 1, which would wrap around on an empty list.
  if (options_.retryDelays.empty()) options_.retryDelays.push_back(std::chrono::seconds(5));
  thread_.post([this] { readUntilConnected(); });
}

PulseAudioInputProbe::~PulseAudioInputProbe() {
  // The thread's tasks use connection_, so the thread stops before the connection goes.
  thread_.stop();
  connection_.reset();  // no callback of it can reach us after this
}

void PulseAudioInputProbe::readUntilConnected() {
  for (std::size_t attempt = 0;; ++attempt) {
    if (readOnce()) return;
    // The last delay repeats: with 1, 5 and 30 s, the waits are 1, 5, 30, 30 and so on.
    const auto delay = options_.retryDelays[std::min(attempt, options_.retryDelays.size() - 1)];
    if (!thread_.sleepFor(delay)) return;
  }
}

bool PulseAudioInputProbe::readOnce() {
  try {
    if (!connection_) {
      PulseConnection::Options connect;
      connect.clientName = "Welm";
      connect.threadName = "welm-input-watch";
      connect.server = options_.server;
      connect.timeout = options_.timeout;
      connect.watchInputs = true;
      connection_ = std::make_unique<PulseConnection>(connect, [this](PulseConnection::Event e) { onEvent(e); });
    }
    // Cleared before the query, so a change arriving while it runs queues another read. Clearing
    // it afterwards could lose that change.
    rereadQueued_ = false;
    publish(queryStreams());
    return true;
  } catch (const PulseError& error) {
    // The next attempt then builds a new connection, and the empty list keeps stale streams from
    // showing meanwhile.
    connection_.reset();
    publish({});
    qCDebug(lcInputProbe, "no answer from the sound server: %s", error.what());
    return false;
  }
}

std::vector<AudioInputStream> PulseAudioInputProbe::queryStreams() {
  ListQuery query{connection_.get()};
  {
    PulseConnection::Lock lock(*connection_);
    pa_context* context = connection_->context();
    pulse::OperationHandle sources(pa_context_get_source_info_list(context, onSource, &query));
    if (!sources) throw PulseError("pa_context_get_source_info_list", connection_->lastError());
    if (!connection_->wait([&query] { return query.finished; }, options_.timeout)) {
      // The query lives on this stack frame, so the operation must be cancelled before the throw;
      // a late callback would write into a dead object.
      pa_operation_cancel(sources.get());
      throw PulseError("pa_context_get_source_info_list",
                       connection_->isConnected() ? PA_ERR_TIMEOUT : connection_->lastError());
    }
    // The first list left this true; without the reset the second wait would return before any
    // stream had arrived.
    query.finished = false;
    pulse::OperationHandle outputs(pa_context_get_source_output_info_list(context, onSourceOutput, &query));
    if (!outputs) throw PulseError("pa_context_get_source_output_info_list", connection_->lastError());
    if (!connection_->wait([&query] { return query.finished; }, options_.timeout)) {
      pa_operation_cancel(outputs.get());
      throw PulseError("pa_context_get_source_output_info_list",
                       connection_->isConnected() ? PA_ERR_TIMEOUT : connection_->lastError());
    }
  }
  // A fixed order lets setStreams compare lists directly, so the same streams in another order do
  // not count as a change.
  std::sort(query.streams.begin(), query.streams.end(),
            [](const RawStream& a, const RawStream& b) { return a.index < b.index; });
  std::vector<AudioInputStream> result;
  for (RawStream& raw : query.streams) {
    // A stream on a monitor records what the computer plays, not a microphone.
    if (query.inputSources.contains(raw.source)) result.push_back(std::move(raw.stream));
  }
  return result;
}

void PulseAudioInputProbe::publish(std::vector<AudioInputStream> streams) {
  courier_->post([this, streams = std::move(streams)]() mutable { setStreams(std::move(streams)); });
}

void PulseAudioInputProbe::onEvent(PulseConnection::Event event) {
  // libpulse forbids waiting for the server inside its callbacks: the control thread asks.
  if (event == PulseConnection::Event::connectionLost) {
    // The connection is replaced only on the control thread, which also uses it. The empty list
    // goes out before the retries, which may last long.
    thread_.post([this] {
      connection_.reset();
      publish({});
      readUntilConnected();
    });
    return;
  }
  // exchange returns the previous value, so three changes before the queued read starts cause one
  // read.
  if (rereadQueued_.exchange(true)) return;
  thread_.post([this] { readUntilConnected(); });
}

void PulseAudioInputProbe::setStreams(std::vector<AudioInputStream> streams) {
  if (streams_ == streams) return;
  streams_ = std::move(streams);
  qCDebug(lcInputProbe, "%zu recording streams on inputs", streams_.size());
  emit changed();
}

}  // namespace welm
