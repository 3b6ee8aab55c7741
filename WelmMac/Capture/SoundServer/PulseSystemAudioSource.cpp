/*
 * Records what the default output plays by opening a record stream on that sink's monitor source.
 * create() connects and fixes the format, start() opens the stream, pause() closes only the
 * stream, and destroy() takes everything down. Server and stream events are posted to a control
 * thread, which follows a changed default output or reconnects after a loss. mutex_ guards the
 * connection and the stream, and wanted_ tells the control thread whether a stream should be open
 * at all.
 */
#include "Capture/SoundServer/PulseSystemAudioSource.h"

#include <QLoggingCategory>

#include "KVZCore/Recording/CaptureError.h"
#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcSystemAudio, "co.quorvanelab.kvz.mac.SystemAudioTap")

namespace welm {

namespace {
}  // namespace

// clock_ refers to the object clockOwner_ holds, so clockOwner_ has to be initialized first and
// the clock must not be null.
PulseSystemAudioSource::PulseSystemAudioSource(Config config, std::shared_ptr<const HostClock> clock, Options options)
    : config_(config), clockOwner_(std::move(clock)), clock_(*clockOwner_), options_(std::move(options)) {}

PulseSystemAudioSource::~PulseSystemAudioSource() { destroy(); }

void PulseSystemAudioSource::create() {
  std::lock_guard lock(mutex_);
  // Repeated calls are harmless: the existing connection and format are kept.
  if (connection_) return;
  if (!control_) control_ = std::make_unique<PulseControlThread>("welm-tapcontrol");
  try {
    connect();
    const auto server = connection_->serverInfo();
    if (server.defaultSink.empty()) {
      qCWarning(lcSystemAudio, "the sound server has no default output");
      throw kvz::CaptureError::noOutputDevice();
    }
    const auto sink = connection_->sinkInfo(server.defaultSink);
    if (!sink || sink->monitorSource.empty() || sink->sampleRate == 0 || sink->channels <= 0) {
      qCWarning(lcSystemAudio, "default output %s has no usable monitor", server.defaultSink.c_str());
      throw kvz::CaptureError::noOutputDevice();
    }
    std::lock_guard formatLock(formatMutex_);
    // The format is set here alone and outlives output changes. With a 48000 Hz stereo sink and
    // config_.mono it is 48000 Hz, 1 channel; a later switch to a 44100 Hz sink still records at
    // 48000 Hz, 1 channel.
    format_ = PcmFormat{static_cast<double>(sink->sampleRate), config_.mono ? 1 : sink->channels, AV_SAMPLE_FMT_FLT};
    qCInfo(lcSystemAudio, "output %s: %u Hz, %d ch; recording its monitor as %d ch", sink->name.c_str(),
           sink->sampleRate, sink->channels, format_->channelCount);
  } catch (const PulseError& e) {
    qCWarning(lcSystemAudio, "sound server unavailable: %s", e.what());
    resetConnection();
    throw kvz::CaptureError::noOutputDevice();
  } catch (...) {
    // Also takes the noOutputDevice errors thrown above, so a failed create() leaves no connection
    // and the next call starts afresh.
    resetConnection();
    throw;
  }
  // The monitor carries everything the output plays; the server has no way to leave this process out.
  qCInfo(lcSystemAudio, "recording the whole output; this process is not excluded (it plays nothing while recording)");
}

std::optional<PcmFormat> PulseSystemAudioSource::streamFormat() const {
  // A lock of its own, so reading the format does not wait for server requests made under mutex_.
  // openStream() calls this with mutex_ held, so the order is mutex_ first, then formatMutex_.
  std::lock_guard lock(formatMutex_);
  return format_;
}

void PulseSystemAudioSource::start(Handler handler) {
  // Called before locking, because create() takes mutex_ itself.
  create();
  std::lock_guard lock(mutex_);
  if (wanted_.load()) return;
  // Set before the stream opens, since blocks may arrive as soon as it exists.
  handler_ = std::move(handler);
  openStream();
  // Set only once the stream is open: after a failed start the control thread will not try to open
  // one.
  wanted_ = true;
}

void PulseSystemAudioSource::pause() {
  std::lock_guard lock(mutex_);
  // Makes a follow job that is already queued return without reopening the stream. The connection
  // stays, so start() can resume on it.
  wanted_ = false;
  closeStream();
}

void PulseSystemAudioSource::destroy() {
  wanted_ = false;
  // Stop the control thread first (it takes mutex_ for its work); posts after this are dropped.
  if (control_) control_->stop();
  std::lock_guard lock(mutex_);
  closeStream();
  resetConnection();
  handler_ = nullptr;
  control_.reset();
}

void PulseSystemAudioSource::connect() {
  PulseConnection::Options connection;
  connection.clientName = "Welm system audio";
  connection.threadName = "welm-systemtap";
  connection.server = options_.server;
  connection.timeout = options_.timeout;
  connection_ = std::make_unique<PulseConnection>(
      connection, [this](PulseConnection::Event event) { onConnectionEvent(event); });
}

void PulseSystemAudioSource::resetConnection() {
  // The stream was built on *connection_, so it has to go first.
  stream_.reset();
  connection_.reset();
}

std::string PulseSystemAudioSource::recordedSource() const {
  std::lock_guard lock(mutex_);
  return stream_ ? monitor_ : std::string();
}

void PulseSystemAudioSource::openStream() {
  // start() releases mutex_ between create() and this call, and a reconnect may have dropped the
  // connection meanwhile. Callers hold mutex_.
  if (!connection_) throw kvz::CaptureError::noOutputDevice();
  const auto format = streamFormat();
  try {
    const auto server = connection_->serverInfo();
    const auto sink = server.defaultSink.empty() ? std::nullopt : connection_->sinkInfo(server.defaultSink);
    if (!sink || sink->monitorSource.empty()) throw kvz::CaptureError::noOutputDevice();
    PulseRecordStream::Setup setup;
    setup.device = sink->monitorSource;
    setup.name = "Welm system audio";
    setup.sampleRate = static_cast<std::uint32_t>(format->sampleRate);
    setup.channels = format->channelCount;
    setup.fragmentFrames = options_.fragmentFrames;
    setup.letDeviceSuspend = true;  // an idle output may sleep; its silence is filled in later
    // The engine places and resamples the blocks; each new stream's first block says it starts
    // anew (PulseRecordStream marks it), so its time is taken from its estimate.
    auto reader = [this](const PulseRecordStream::Block& block) {
      // Interleaved audio travels as a single plane: 480 stereo frames are 960 floats behind
      // planes[0].
      const void* planes[] = {block.interleaved};
      if (handler_) handler_(planes, block.frames, Timing{block.estimatedStart, block.dataLostBefore});
    };
    stream_ = std::make_unique<PulseRecordStream>(
        *connection_, setup, clock_, std::move(reader), [this](PulseRecordStream::Event event) {
          // The stream's source went away or moved: settle on the default output again.
          if (control_) control_->post([this, event] { followDefaultOutput(event == PulseRecordStream::Event::failed); });
        });
    // Remembered so that followDefaultOutput() can tell a real change of output from other server
    // changes.
    sink_ = sink->name;
    monitor_ = sink->monitorSource;
    qCInfo(lcSystemAudio, "recording %s", monitor_.c_str());
  } catch (const PulseError& e) {
    qCWarning(lcSystemAudio, "system audio stream did not start: %s", e.what());
    throw kvz::CaptureError::coreAudio(e.operation(), e.code());
  }
}

void PulseSystemAudioSource::closeStream() {
  stream_.reset();
  sink_.clear();
  monitor_.clear();
}

// Only posts, because the work takes mutex_, queries the server and may destroy the very
// connection that raised the event. Anything but serverChanged is treated as a lost connection.
void PulseSystemAudioSource::onConnectionEvent(PulseConnection::Event event) {
  if (!control_) return;
  if (event == PulseConnection::Event::serverChanged)
    control_->post([this] { followDefaultOutput(false); });
  else
    control_->post([this] { reconnect(); });
}

void PulseSystemAudioSource::followDefaultOutput(bool force) {
  std::lock_guard lock(mutex_);
  if (!wanted_.load() || !connection_) return;
  std::string defaultSink;
  try {
    defaultSink = connection_->serverInfo().defaultSink;
  } catch (const PulseError& e) {
    qCWarning(lcSystemAudio, "could not read the default output: %s", e.what());
    return;
  }
  // A failed stream sets force, so it is reopened even when the default sink is still the same.
  // Without a stream, as after an earlier failed attempt, the names do not matter either.
  if (!force && stream_ && defaultSink == sink_) return;
  qCInfo(lcSystemAudio, "default output is now %s (was %s); following it", defaultSink.c_str(), sink_.c_str());
  closeStream();
  try {
    openStream();
  } catch (const std::exception& e) {
    // Stays wanted: the next server change tries again.
    qCWarning(lcSystemAudio, "system audio did not follow the output change: %s", e.what());
  }
}

void PulseSystemAudioSource::reconnect() {
  {
    std::lock_guard lock(mutex_);
    closeStream();
    connection_.reset();
  }
  // One attempt per configured delay, each after its wait. The wait is outside mutex_, so start()
  // and pause() can run in between.
  for (const auto delay : options_.reconnectDelays) {
    if (!control_->sleepFor(delay)) return;
    std::lock_guard lock(mutex_);
    if (connection_) return;  // someone else reconnected
    try {
      connect();
      // While paused only the connection is restored; the next start() opens the stream.
      if (wanted_.load()) openStream();
      qCInfo(lcSystemAudio, "reconnected to the sound server");
      return;
    } catch (const std::exception& e) {
      // Also drops a connection that came up but whose stream failed; otherwise the next round
      // would take it for someone else's and stop.
      resetConnection();
      qCWarning(lcSystemAudio, "reconnect failed: %s", e.what());
    }
  }
  qCWarning(lcSystemAudio, "gave up reconnecting to the sound server; the far side stays silent");
}

}  // namespace welm
