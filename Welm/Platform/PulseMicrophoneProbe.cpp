/*
 * Asks the sound server whether its default input is a real source and emits changed() when the
 * answer differs. The control thread connects, queries and retries; connection events only post
 * another round to it. Results travel through the courier to setAvailable(), which alone writes
 * the two cached answers.
 */
#include "Platform/PulseMicrophoneProbe.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcMicProbe, "co.quorvanelab.kvz.MicrophoneProbe")

namespace welm {

PulseMicrophoneProbe::PulseMicrophoneProbe(Options options, QObject* parent)
    : MicrophoneProbe(parent), options_(std::move(options)), thread_("welm-mic-probe") {
  // Keeps size() - 1 in probeUntilConnected() from wrapping on an empty list. It must come before
  // the post, because the control thread reads options_.
  if (options_.retryDelays.empty()) options_.retryDelays.push_back(std::chrono::seconds(5));
  thread_.post([this] { probeUntilConnected(); });
}

PulseMicrophoneProbe::~PulseMicrophoneProbe() {
  // Joining first means no control-thread work still uses connection_ when it is reset. A callback
  // that posts between the two steps finds the thread stopped, and its work is dropped.
  thread_.stop();
  connection_.reset();  // no callback of it can reach us after this
}

void PulseMicrophoneProbe::probeUntilConnected() {
  for (std::size_t attempt = 0;; ++attempt) {
    if (probeOnce()) return;
    // With the default list, attempt 0 waits 250 ms and attempt 4 waits 5 s; attempt 7 is clamped
    // to index 4 and waits 5 s again.
    const auto delay = options_.retryDelays[std::min(attempt, options_.retryDelays.size() - 1)];
    if (!thread_.sleepFor(delay)) return;
  }
}

bool PulseMicrophoneProbe::probeOnce() {
  try {
    if (!connection_) {
      PulseConnection::Options connect;
      connect.clientName = "Welm";
      connect.threadName = "welm-mic-watch";
      connect.server = options_.server;
      connect.timeout = options_.timeout;
      connection_ = std::make_unique<PulseConnection>(connect, [this](PulseConnection::Event e) { onEvent(e); });
    }
    publish(queryInput(), true);
    return true;
  } catch (const PulseError& error) {
    connection_.reset();
    publish(false, false);
    qCDebug(lcMicProbe, "no answer from the sound server: %s", error.what());
    return false;
  }
}

bool PulseMicrophoneProbe::queryInput() {
  const PulseConnection::ServerInfo server = connection_->serverInfo();
  if (server.defaultSource.empty()) return false;
  const std::optional<PulseConnection::DeviceInfo> source = connection_->sourceInfo(server.defaultSource);
  return source.has_value() && !source->isMonitor;
}

void PulseMicrophoneProbe::publish(bool available, bool reachable) {
  courier_->post([this, available, reachable] { setAvailable(available, reachable); });
}

void PulseMicrophoneProbe::onEvent(PulseConnection::Event event) {
  // libpulse forbids waiting for the server inside its callbacks: the control thread asks.
  if (event == PulseConnection::Event::serverChanged) {
    thread_.post([this] { probeUntilConnected(); });
  } else {
    // The reset waits for the control thread because connection_ belongs to it; with the pointer
    // null, probeOnce() builds a new connection.
    thread_.post([this] {
      connection_.reset();
      probeUntilConnected();
    });
  }
}

void PulseMicrophoneProbe::setAvailable(bool available, bool reachable) {
  // Both optionals start empty, so the first result differs even when it is false and false, and
  // changed() is emitted.
  if (available_ == available && reachable_ == reachable) return;
  available_ = available;
  reachable_ = reachable;
  qCInfo(lcMicProbe, "microphone input %s%s", available ? "available" : "not available",
         reachable ? "" : " (no sound server answers)");
  emit changed();
}

}  // namespace welm
