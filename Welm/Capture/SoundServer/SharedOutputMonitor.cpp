#include "Capture/SoundServer/SharedOutputMonitor.h"

#include <QLoggingCategory>

#include "Capture/RealtimePriority.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcOutputMonitor, "co.quorvanelab.kvz.OutputMonitor")

namespace welm {

namespace {

// How long a server that moves streams by itself is given to move this one to a new default
// output's monitor before it is started anew there.
constexpr auto kServerMoveWait = std::chrono::milliseconds(500);

}  // namespace

SharedOutputMonitor::SharedOutputMonitor(std::shared_ptr<const HostClock> clock, Options options)
    : clockOwner_(std::move(clock)),
      clock_(*clockOwner_),
      options_(std::move(options)),
      control_(std::make_unique<PulseControlThread>("welm-monitorctl")) {}

SharedOutputMonitor::~SharedOutputMonitor() {
  // Stop the control thread first (it takes mutex_ for its work); posts after this are dropped.
  control_->stop();
  std::lock_guard lock(mutex_);
  release();
}

PcmFormat SharedOutputMonitor::outputFormat() {
  std::lock_guard lock(mutex_);
  if (!connection_) connect();
  try {
    const auto server = connection_->serverInfo();
    const auto sink = server.defaultSink.empty() ? std::nullopt : connection_->sinkInfo(server.defaultSink);
    if (!sink || sink->monitorSource.empty() || sink->sampleRate == 0 || sink->channels <= 0) {
      qCWarning(lcOutputMonitor, "the default output %s has no usable monitor",
                server.defaultSink.empty() ? "(none)" : server.defaultSink.c_str());
      if (!hasConsumers()) release();
      throw kvz::CaptureError::noOutputDevice();
    }
    return PcmFormat{static_cast<double>(sink->sampleRate), options_.mono ? 1 : sink->channels, AV_SAMPLE_FMT_FLT};
  } catch (const PulseError& e) {
    qCWarning(lcOutputMonitor, "sound server unavailable: %s", e.what());
    if (!hasConsumers()) release();
    throw kvz::CaptureError::noOutputDevice();
  }
}

SharedOutputMonitor::SubscriptionId SharedOutputMonitor::subscribe(Consumer consumer) {
  std::lock_guard lock(mutex_);
  SubscriptionId id = 0;
  {
    std::lock_guard consumersLock(consumersMutex_);
    id = nextId_++;
    consumers_.emplace(id, std::move(consumer));
  }
  if (stream_) return id;
  try {
    if (!connection_) connect();
    openStream();
  } catch (...) {
    {
      std::lock_guard consumersLock(consumersMutex_);
      consumers_.erase(id);
    }
    if (!hasConsumers()) release();
    throw;
  }
  return id;
}

void SharedOutputMonitor::unsubscribe(SubscriptionId id) {
  std::lock_guard lock(mutex_);
  {
    // Waits for a block being delivered; the stream is not touched under this lock.
    std::lock_guard consumersLock(consumersMutex_);
    if (consumers_.erase(id) == 0) return;
  }
  if (!hasConsumers()) release();
}

std::string SharedOutputMonitor::recordedSource() const {
  std::lock_guard lock(mutex_);
  return stream_ ? monitor_ : std::string();
}

bool SharedOutputMonitor::hasConsumers() const {
  std::lock_guard consumersLock(consumersMutex_);
  return !consumers_.empty();
}

void SharedOutputMonitor::connect() {
  PulseConnection::Options connection;
  connection.clientName = "Welm output monitor";
  connection.threadName = "welm-monitor";
  connection.server = options_.server;
  connection.timeout = options_.timeout;
  try {
    connection_ = std::make_unique<PulseConnection>(
        connection, [this](PulseConnection::Event event) { onConnectionEvent(event); });
  } catch (const PulseError& e) {
    qCWarning(lcOutputMonitor, "sound server unavailable: %s", e.what());
    throw kvz::CaptureError::noOutputDevice();
  }
  control_->post([thread = connection_->loopThreadId()] {
    RealtimePriority::requestFromSystemBus(thread, "the output monitor's stream thread");
  });
}

void SharedOutputMonitor::release() {
  closeStream();
  connection_.reset();
}

void SharedOutputMonitor::openStream() {
  if (!connection_) throw kvz::CaptureError::noOutputDevice();
  try {
    const auto server = connection_->serverInfo();
    const auto sink = server.defaultSink.empty() ? std::nullopt : connection_->sinkInfo(server.defaultSink);
    if (!sink || sink->monitorSource.empty() || sink->sampleRate == 0 || sink->channels <= 0)
      throw kvz::CaptureError::noOutputDevice();
    // The output's own rate: asking for another would make the server switch the output's rate
    // under the user (and stall every stream on it while it does).
    const PcmFormat format{static_cast<double>(sink->sampleRate), options_.mono ? 1 : sink->channels,
                           AV_SAMPLE_FMT_FLT};
    PulseRecordStream::Setup setup;
    setup.device = sink->monitorSource;
    setup.name = "Welm output monitor";
    setup.sampleRate = sink->sampleRate;
    setup.channels = format.channelCount;
    setup.fragmentFrames = options_.fragmentFrames;
    setup.letDeviceSuspend = true;  // an idle output may sleep; its silence is filled in later
    stream_ = std::make_unique<PulseRecordStream>(
        *connection_, setup, clock_,
        [this, format](const PulseRecordStream::Block& block) { deliver(block, format); },
        [this](PulseRecordStream::Event event) {
          // The stream's source went away or moved: settle on the default output again.
          control_->post([this, event] { followDefaultOutput(event == PulseRecordStream::Event::failed); });
        });
    sink_ = sink->name;
    monitor_ = sink->monitorSource;
    qCInfo(lcOutputMonitor, "recording %s (%u Hz, %d ch)", monitor_.c_str(), sink->sampleRate, format.channelCount);
  } catch (const PulseError& e) {
    qCWarning(lcOutputMonitor, "output monitor stream did not start: %s", e.what());
    throw kvz::CaptureError::coreAudio(e.operation(), e.code());
  }
}

void SharedOutputMonitor::closeStream() {
  stream_.reset();
  sink_.clear();
  monitor_.clear();
}

void SharedOutputMonitor::deliver(const PulseRecordStream::Block& block, const PcmFormat& format) {
  std::lock_guard consumersLock(consumersMutex_);
  for (const auto& [id, consumer] : consumers_) {
    try {
      consumer(block, format);
    } catch (const std::exception& e) {
      // One consumer's fault must not starve the other.
      qCWarning(lcOutputMonitor, "a consumer of the output monitor failed on a block: %s", e.what());
    }
  }
}

void SharedOutputMonitor::onConnectionEvent(PulseConnection::Event event) {
  if (event == PulseConnection::Event::serverChanged)
    control_->post([this] { followDefaultOutput(false); });
  else if (event == PulseConnection::Event::connectionLost)
    control_->post([this] { reconnect(); });
}

void SharedOutputMonitor::followDefaultOutput(bool force) {
  std::lock_guard lock(mutex_);
  if (!hasConsumers() || !connection_) return;
  PulseConnection::ServerInfo server;
  try {
    server = connection_->serverInfo();
    if (!force && stream_ && server.defaultSink != sink_ && followServerMove(server)) return;
  } catch (const PulseError& e) {
    qCWarning(lcOutputMonitor, "could not read the default output: %s", e.what());
    return;
  }
  const std::string& defaultSink = server.defaultSink;
  if (!force && stream_ && defaultSink == sink_) return;
  moveDeadline_.reset();
  qCInfo(lcOutputMonitor, "default output is now %s (was %s); following it",
         defaultSink.empty() ? "none" : defaultSink.c_str(), sink_.c_str());
  closeStream();
  try {
    openStream();
  } catch (const std::exception& e) {
    // The consumers stay subscribed: the next server change tries again.
    qCWarning(lcOutputMonitor, "the output monitor did not follow the output change: %s", e.what());
  }
}

// True while the stream goes on where the server moved it (or may yet move it) on its own. Throws
// PulseError.
bool SharedOutputMonitor::followServerMove(const PulseConnection::ServerInfo& server) {
  if (server.serverName.find("PipeWire") == std::string::npos || server.defaultSink.empty()) return false;
  const auto sink = connection_->sinkInfo(server.defaultSink);
  if (!sink || sink->monitorSource.empty()) return false;
  std::string recorded;
  {
    PulseConnection::Lock loopLock(*connection_);
    recorded = stream_->deviceName();
  }
  if (recorded == sink->monitorSource) {
    qCInfo(lcOutputMonitor, "the server moved the output's monitor to %s (was %s); following it",
           sink->monitorSource.c_str(), monitor_.c_str());
    sink_ = sink->name;
    monitor_ = sink->monitorSource;
    moveDeadline_.reset();
    return true;
  }
  // It tells of the new default output before it moves the streams: this looks again once the
  // wait is over, and a stream it has not moved by then is started anew.
  const auto now = std::chrono::steady_clock::now();
  if (!moveDeadline_) {
    moveDeadline_ = now + kServerMoveWait;
    control_->post([this] {
      if (control_->sleepFor(kServerMoveWait)) followDefaultOutput(false);
    });
    return true;
  }
  if (now < *moveDeadline_) return true;
  moveDeadline_.reset();
  return false;
}

void SharedOutputMonitor::reconnect() {
  {
    std::lock_guard lock(mutex_);
    if (connection_) {
      bool alive = false;
      {
        PulseConnection::Lock loopLock(*connection_);
        alive = connection_->isConnected();
      }
      if (alive) return;  // a subscriber connected anew before this ran
    }
    release();
  }
  for (const auto delay : options_.reconnectDelays) {
    if (!control_->sleepFor(delay)) return;
    std::lock_guard lock(mutex_);
    if (connection_) return;  // a subscriber connected meanwhile
    if (!hasConsumers()) return;  // the next subscriber connects
    try {
      connect();
      openStream();
      qCInfo(lcOutputMonitor, "reconnected to the sound server");
      return;
    } catch (const std::exception& e) {
      release();
      qCWarning(lcOutputMonitor, "reconnect failed: %s", e.what());
    }
  }
  qCWarning(lcOutputMonitor, "gave up reconnecting to the sound server; the output's monitor stays silent");
}

}  // namespace welm
