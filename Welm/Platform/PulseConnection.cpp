/*
 * Runs a libpulse context on its own loop thread and offers blocking calls on top of it. open()
 * starts the loop, connects, waits for the ready state and subscribes to server events; close()
 * undoes this from whatever point open() reached. A query starts an operation whose callback fills
 * a Query on the caller's stack and calls signal(), while the caller sleeps in wait(). The loop's
 * lock guards all of this shared state, and wait() gives it up while sleeping so that the
 * callbacks can run.
 */
#include "Platform/PulseConnection.h"

#include <QLoggingCategory>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcPulse, "co.quorvanelab.kvz.SoundServer")

namespace welm {

namespace {

pa_usec_t microseconds(std::chrono::milliseconds d) {
  // Negative values become 0 because pa_usec_t is unsigned and would wrap to a huge timeout. 5000
  // ms gives 5,000,000 µs.
  return d.count() <= 0 ? 0 : static_cast<pa_usec_t>(d.count()) * PA_USEC_PER_MSEC;
}

bool isFinal(pa_context_state_t state) { return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED; }

// Filled by the info callbacks on the loop thread, read by the waiting control thread; the
// connection's lock orders the two.
struct Query {
  PulseConnection* connection = nullptr;
  bool finished = false;
  // Stays empty when the server knows no device of that name.
  std::optional<PulseConnection::DeviceInfo> device;
  PulseConnection::ServerInfo server;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (query == nullptr) return;
  if (info != nullptr) {
    // libpulse owns these strings only for the length of the callback, so they are copied; a null
    // one becomes an empty string.
    query->server.defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
    query->server.serverName = info->server_name != nullptr ? info->server_name : "";
    query->server.defaultSource = info->default_source_name != nullptr ? info->default_source_name : "";
  }
  query->finished = true;
  query->connection->signal();
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (query == nullptr) return;
  // libpulse calls once per entry with eol 0, then once more with a positive eol at the end or a
  // negative one on error. Both of the latter finish the query, so an unknown name ends the wait
  // with no device instead of running into the timeout.
  if (eol == 0 && info != nullptr) {
    query->device = PulseConnection::DeviceInfo{info->name != nullptr ? info->name : "",
                                                info->monitor_source_name != nullptr ? info->monitor_source_name : "",
                                                info->sample_spec.rate, info->sample_spec.channels};
    return;  // the end-of-list call follows
  }
  query->finished = true;
  query->connection->signal();
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (query == nullptr) return;
  if (eol == 0 && info != nullptr) {
    // A source has no monitor of its own, so that name stays empty; a valid sink index here means
    // the source is itself a monitor.
    query->device = PulseConnection::DeviceInfo{info->name != nullptr ? info->name : "", "",
                                                info->sample_spec.rate, info->sample_spec.channels,
                                                info->monitor_of_sink != PA_INVALID_INDEX};
    return;
  }
  query->finished = true;
  query->connection->signal();
}

}  // namespace

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_.get()) {
  pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

PulseConnection::PulseConnection(Options options, EventHandler onEvent)
    : options_(std::move(options)), onEvent_(std::move(onEvent)) {
  try {
    open();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the loop thread has to be
    // stopped and the callbacks detached here.
    close();
    throw;
  }
}

PulseConnection::~PulseConnection() { close(); }

void PulseConnection::open() {
  loop_.reset(pa_threaded_mainloop_new());
  if (!loop_) throw PulseError("pa_threaded_mainloop_new", PA_ERR_INTERNAL);
  pa_threaded_mainloop_set_name(loop_.get(), options_.threadName.c_str());

  pulse::ProplistHandle props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, options_.clientName.c_str());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "co.quorvane.kvz");
  // No media role on purpose: "phone" would invite the server's filter heuristics to insert an
  // echo canceller and move the user's devices.
  context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()),
                                              options_.clientName.c_str(), props.get()));
  if (!context_) throw PulseError("pa_context_new", PA_ERR_INTERNAL);
  pa_context_set_state_callback(
      context_.get(),
      [](pa_context*, void* userdata) {
        if (auto* self = static_cast<PulseConnection*>(userdata)) self->onStateChanged();
      },
      this);

  if (pa_threaded_mainloop_start(loop_.get()) < 0) throw PulseError("pa_threaded_mainloop_start", PA_ERR_INTERNAL);

  // The loop thread is running from here on, so the context is touched only under the lock, which
  // is held to the end of open() except while wait() sleeps.
  Lock lock(*this);
  const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
  // With no autospawn, libpulse does not launch a server of its own when none is running; the
  // connect fails instead.
  if (pa_context_connect(context_.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    throw PulseError("pa_context_connect", pa_context_errno(context_.get()));
  const bool ready = wait([this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; },
                          options_.timeout);
  if (!ready) {
    // wait() also returns early when the context fails, and then the context has an error code.
    // Code 0 means that the time simply ran out.
    const int code = lastError();
    throw PulseError("pa_context_connect", code != 0 ? code : PA_ERR_TIMEOUT);
  }
  pa_context_set_subscribe_callback(
      context_.get(),
      [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        auto* self = static_cast<PulseConnection*>(userdata);
        if (self == nullptr || !self->onEvent_) return;
        // The type also says whether the object is new, changed or removed; the mask strips that.
        // A removed source is 0x21, and 0x21 & 0x0F leaves 1, the source facility.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
          self->onEvent_(Event::serverChanged);
        else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
          self->onEvent_(Event::inputsChanged);
      },
      this);
  const pa_subscription_mask_t mask = options_.watchInputs
      ? static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                            PA_SUBSCRIPTION_MASK_SOURCE)
      : PA_SUBSCRIPTION_MASK_SERVER;
  pulse::OperationHandle subscribe(pa_context_subscribe(context_.get(), mask, nullptr, nullptr));
  if (!subscribe) throw PulseError("pa_context_subscribe", pa_context_errno(context_.get()));
}

// Each step checks what exists, since open() may have thrown at any point.
void PulseConnection::close() {
  if (loop_ && context_) {
    Lock lock(*this);
    // Callbacks may still come while the context winds down; none of them may reach us.
    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    pa_context_set_subscribe_callback(context_.get(), nullptr, nullptr);
    pa_context_disconnect(context_.get());
  }
  // Outside the lock's scope on purpose: stopping waits for the loop thread to end, which would
  // deadlock if that thread needed the lock. Once it has ended, the context can be freed, and then
  // the loop whose API it uses.
  if (loop_) pa_threaded_mainloop_stop(loop_.get());
  context_.reset();
  loop_.reset();
}

void PulseConnection::onStateChanged() {
  if (loopThreadId_.load() == 0) loopThreadId_ = static_cast<int>(::syscall(SYS_gettid));
  const pa_context_state_t state = pa_context_get_state(context_.get());
  if (state == PA_CONTEXT_READY) everReady_ = true;
  // A connection that was never ready is reported by the exception from open(), not as a loss.
  // lostReported_ limits the event to one per connection.
  if (isFinal(state) && everReady_ && !lostReported_) {
    lostReported_ = true;
    qCWarning(lcPulse, "lost the sound server connection: %s", pa_strerror(pa_context_errno(context_.get())));
    if (onEvent_) onEvent_(Event::connectionLost);
  }
  // Wakes wait(), which looks at the context state again.
  signal();
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(loop_.get(), 0); }

bool PulseConnection::isConnected() const { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }

int PulseConnection::lastError() const { return pa_context_errno(context_.get()); }

bool PulseConnection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  struct Deadline {
    PulseConnection* connection;
    bool passed = false;
  } deadline{this};
  // The timer fires on the loop thread and wakes the sleeper through signal(), since
  // pa_threaded_mainloop_wait() has no timeout of its own.
  pa_time_event* timer = pa_context_rttime_new(
      context_.get(), pa_rtclock_now() + microseconds(timeout),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* d = static_cast<Deadline*>(userdata);
        d->passed = true;
        d->connection->signal();
      },
      &deadline);
  // A wake-up proves nothing by itself, as any callback may have signalled, so all conditions are
  // tested again each time.
  while (!done() && !deadline.passed && !isFinal(pa_context_get_state(context_.get())))
    pa_threaded_mainloop_wait(loop_.get());
  // Freed while the lock is still held, so the callback cannot run later and write to `deadline`
  // on a stack frame that is gone.
  if (timer != nullptr) pa_threaded_mainloop_get_api(loop_.get())->time_free(timer);
  // Asked once more, so an answer that arrives together with the deadline still counts as success.
  return done();
}

PulseConnection::ServerInfo PulseConnection::serverInfo() {
  // Declared before the lock and the operation, so it outlives both.
  Query query{this};
  Lock lock(*this);
  pulse::OperationHandle op(pa_context_get_server_info(context_.get(), onServerInfo, &query));
  if (!op) throw PulseError("pa_context_get_server_info", lastError());
  if (!wait([&query] { return query.finished; }, options_.timeout)) {
    pa_operation_cancel(op.get());  // no callback reaches `query` after this
    // Still connected means that the server was too slow; otherwise the context's own error tells
    // why the connection ended.
    throw PulseError("pa_context_get_server_info", isConnected() ? PA_ERR_TIMEOUT : lastError());
  }
  return query.server;
}

std::optional<PulseConnection::DeviceInfo> PulseConnection::sinkInfo(const std::string& name) {
  Query query{this};
  Lock lock(*this);
  pulse::OperationHandle op(pa_context_get_sink_info_by_name(context_.get(), name.c_str(), onSinkInfo, &query));
  if (!op) throw PulseError("pa_context_get_sink_info_by_name", lastError());
  if (!wait([&query] { return query.finished; }, options_.timeout)) {
    // As in serverInfo(), the callback must not write to `query` after the throw has unwound it.
    pa_operation_cancel(op.get());
    throw PulseError("pa_context_get_sink_info_by_name", isConnected() ? PA_ERR_TIMEOUT : lastError());
  }
  return query.device;
}

std::optional<PulseConnection::DeviceInfo> PulseConnection::sourceInfo(const std::string& name) {
  Query query{this};
  Lock lock(*this);
  pulse::OperationHandle op(
      pa_context_get_source_info_by_name(context_.get(), name.c_str(), onSourceInfo, &query));
  if (!op) throw PulseError("pa_context_get_source_info_by_name", lastError());
  if (!wait([&query] { return query.finished; }, options_.timeout)) {
    pa_operation_cancel(op.get());
    throw PulseError("pa_context_get_source_info_by_name", isConnected() ? PA_ERR_TIMEOUT : lastError());
  }
  return query.device;
}

}  // namespace welm
