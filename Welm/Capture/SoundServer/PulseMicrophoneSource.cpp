/*
 * Feeds one handler with timed mono blocks from the server's default source. Lifecycle calls and
 * control-thread jobs take mutex_ and bring the graph up through startGraph, which runs configure
 * per attempt; tearDown takes down whatever an attempt left. Blocks then flow from onNear through
 * resampler_ to the handler, or through echo_ first, with onFar supplying the reference. The
 * stream callbacks do not take mutex_: they rely on handler_, resampler_ and echo_ staying put
 * while a stream exists, so streams go first in any teardown. Server and stream events are posted
 * to control_, and phase_ tells those jobs whether they still apply.
 */
#include "Capture/SoundServer/PulseMicrophoneSource.h"

#include <QLoggingCategory>

#include "Capture/RealtimePriority.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Platform/PulseError.h"

Q_LOGGING_CATEGORY(lcMic, "co.quorvanelab.kvz.MicrophoneCapture")

namespace welm {

namespace {

// A resampler may hold blocks back for up to kMaxHeldSeconds. With a shorter wait in the worker,
// it could go on without a reference that was still to come.
static_assert(TimedMonoResampler::kMaxHeldSeconds < EchoCancellerWorker::kHeldReferenceWaitSeconds,
              "the echo canceller waits for a reference held while a step is judged");

// The microphone's stream among the server's streams.
constexpr const char* kMicrophoneStream = "microphone";

// A sound-server failure as the user sees it.
kvz::CaptureError userFacing(const PulseError& e) { return kvz::CaptureError::coreAudio(e.operation(), e.code()); }

}  // namespace

// The clock must not be null, as clock_ refers into clockOwner_. The initializers run in the order
// of the header's declarations: options_ has to stay declared before monitor_, because the lambda
// for a monitor of its own reads it.
PulseMicrophoneSource::PulseMicrophoneSource(Config config, std::shared_ptr<const HostClock> clock, Options options,
                                             std::shared_ptr<SharedOutputMonitor> monitor)
    : config_(config),
      clockOwner_(std::move(clock)),
      clock_(*clockOwner_),
      options_(std::move(options)),
      monitor_(monitor ? std::move(monitor) : std::make_shared<SharedOutputMonitor>(clockOwner_, [this] {
        SharedOutputMonitor::Options own;
        own.server = options_.server;
        own.timeout = options_.timeout;
        own.fragmentFrames = options_.referenceFragmentFrames;
        own.reconnectDelays = options_.reconnectDelays;
        return own;
      }())) {}

PulseMicrophoneSource::~PulseMicrophoneSource() {
  // Stopped before mutex_ is taken: the jobs lock mutex_ themselves, so waiting for one while
  // holding it would deadlock.
  if (control_) control_->stop();
  std::lock_guard lock(mutex_);
  tearDown();
  releaseConnection();
  // Goes last because callbacks of the streams and the connection still look at control_ until
  // those are gone.
  control_.reset();
}

// Has a lock of its own, so a caller does not wait behind a start or rebuild that holds mutex_
// during server calls.
MicrophoneSource::RoutingState PulseMicrophoneSource::routingState() const {
  std::lock_guard lock(routingMutex_);
  return routing_;
}

std::string PulseMicrophoneSource::recordedSource() const {
  std::lock_guard lock(mutex_);
  return near_ ? inputName_ : std::string();
}

// A call in any phase but stopped returns without taking the new handler.
void PulseMicrophoneSource::start(Handler handler) {
  std::lock_guard lock(mutex_);
  if (phase_.load() != Phase::stopped) return;
  // Made before connecting, since ensureConnected posts the real-time request for the loop thread
  // through it.
  if (!control_) control_ = std::make_unique<PulseControlThread>("welm-miccontrol");
  ensureConnected();
  // Set before the graph starts: blocks can arrive before startGraph returns, and onNear drops
  // them without a handler.
  handler_ = std::move(handler);
  try {
    startGraph();
  } catch (...) {
    // startGraph has already torn down its failed attempts, so the handler and the connection are
    // what is left to undo.
    handler_ = nullptr;
    releaseConnection();
    throw;
  }
  phase_ = Phase::running;
}

void PulseMicrophoneSource::stop() {
  std::lock_guard lock(mutex_);
  phase_ = Phase::stopped;
  // Comes before the handler is cleared, because the teardown still delivers what the resampler
  // held.
  tearDown();
  releaseConnection();
  handler_ = nullptr;
}

// Keeps the connection and the handler for resume. A lost microphone can be paused too, and resume
// then tries it afresh.
void PulseMicrophoneSource::pause() {
  std::lock_guard lock(mutex_);
  const Phase phase = phase_.load();
  if (phase != Phase::running && phase != Phase::lost) return;
  tearDown();
  phase_ = Phase::paused;
}

void PulseMicrophoneSource::resume() {
  std::lock_guard lock(mutex_);
  if (phase_.load() != Phase::paused || !handler_) return;
  // The server may have restarted while the machine slept.
  bool alive = false;
  if (connection_) {
    PulseConnection::Lock loopLock(*connection_);
    alive = connection_->isConnected();
  }
  // If connecting or starting throws below, phase_ stays paused and resume can be called again.
  if (!alive) {
    releaseConnection();
    ensureConnected();
  }
  startGraph();
  phase_ = Phase::running;
}

void PulseMicrophoneSource::ensureConnected() {
  if (connection_) return;
  PulseConnection::Options options;
  options.clientName = "Welm microphone";
  options.threadName = "welm-mic";
  options.server = options_.server;
  options.timeout = options_.timeout;
  try {
    connection_ = std::make_unique<PulseConnection>(
        options, [this](PulseConnection::Event event) { onConnectionEvent(event); });
  } catch (const PulseError& e) {
    qCWarning(lcMic, "sound server unavailable: %s", e.what());
    throw kvz::CaptureError::formatUnavailable(std::string("input node reports no sound server (") + e.what() + ")");
  }
  // The job gets the thread id by value, so it does not touch connection_, which may be gone when
  // it runs.
  if (control_)
    control_->post([thread = connection_->loopThreadId()] {
      RealtimePriority::requestFromSystemBus(thread, "the microphone's stream thread");
    });
}

void PulseMicrophoneSource::releaseConnection() {
  // The stream's destructor locks the connection it refers to, so it must go before the
  // connection.
  near_.reset();
  connection_.reset();
}

void PulseMicrophoneSource::startGraph() {
  struct Attempt {
    bool voiceProcessing;
    Routing routing;
  };
  // With voice processing wanted, the plain input is the second attempt. Without an output, for
  // example, the first attempt throws in openReference, the second runs as inputOnly, and the
  // fallback reason ends in "there is no output to take the echo reference from".
  std::vector<Attempt> attempts;
  if (config_.voiceProcessing) attempts.push_back({true, Routing::vpMonoDuplex});
  attempts.push_back({false, Routing::inputOnly});

  std::optional<std::string> lastError;
  std::exception_ptr lastException;
  for (const auto& attempt : attempts) {
    try {
      configure(attempt.voiceProcessing);
    } catch (const std::exception& e) {
      lastError = e.what();
      lastException = std::current_exception();
      // Clears the half-built graph, such as an echo canceller without a microphone stream, before
      // the next attempt.
      tearDown();
      continue;
    }
    {
      std::lock_guard lock(routingMutex_);
      routing_.activeVoiceProcessing = attempt.voiceProcessing;
      routing_.activeRouting = attempt.routing;
      if (config_.voiceProcessing && !attempt.voiceProcessing) {
        routing_.fallbackReason =
            "voice processing (AEC) unavailable on this input device: " + lastError.value_or("unknown");
        qCCritical(lcMic, "%s", routing_.fallbackReason->c_str());
      }
    }
    qCInfo(lcMic, "mic up: vp=%d routing=%s format=%s", attempt.voiceProcessing ? 1 : 0,
           routingName(attempt.routing), resampler_->resampler().inputFormat().description().c_str());
    return;
  }
  // Reached when the last attempt failed too. The list holds at least the inputOnly attempt, so an
  // exception is set, and it keeps its original type.
  std::rethrow_exception(lastException);
}

// Builds from the consumer back to the source: resampler, echo canceller, reference, then the
// microphone stream, whose callbacks may run before its constructor returns. On a throw it leaves
// its parts in place for startGraph to tear down.
void PulseMicrophoneSource::configure(bool voiceProcessing) {
  PulseConnection::ServerInfo server;
  std::optional<PulseConnection::DeviceInfo> input;
  try {
    server = connection_->serverInfo();
    if (!server.defaultSource.empty()) input = connection_->sourceInfo(server.defaultSource);
  } catch (const PulseError& e) {
    throw kvz::CaptureError::formatUnavailable(std::string("input node reports no sound server (") + e.what() + ")");
  }
  if (!input) throw kvz::CaptureError::formatUnavailable("input node reports no input device");
  const PcmFormat format{static_cast<double>(input->sampleRate), input->channels, AV_SAMPLE_FMT_FLT};
  if (input->sampleRate == 0 || input->channels <= 0)
    throw kvz::CaptureError::formatUnavailable("input node reports " + format.description());

  resampler_ = std::make_unique<TimedMonoResampler>(format, config_.sampleRate, clock_.ticksPerSecond(),
                                                    options_.serverSteps, kMicrophoneStream);
  if (voiceProcessing) {
    // The worker calls handler_ without a check. That holds because the handler is set before the
    // graph starts and cleared after tearDown has joined the worker.
    echo_ = std::make_unique<EchoCancellerWorker>(
        static_cast<int>(config_.sampleRate), clock_.ticksPerSecond(),
        [this](const float* samples, std::int64_t count, kvz::BlockTime time) { handler_(samples, count, time); });
    if (control_)
      control_->post([thread = echo_->threadId()] {
        RealtimePriority::requestFromSystemBus(thread, "the echo canceller's thread");
      });
    // Needs echo_ in place, as onFar discards blocks without it.
    openReference();
  }

  PulseRecordStream::Setup setup;
  setup.device = input->name;
  setup.name = "Welm microphone";
  setup.sampleRate = input->sampleRate;
  setup.channels = input->channels;
  setup.fragmentFrames = options_.fragmentFrames;
  try {
    near_ = std::make_unique<PulseRecordStream>(
        *connection_, setup, clock_, [this](const PulseRecordStream::Block& block) { onNear(block); },
        [this](PulseRecordStream::Event event) {
          if (control_) control_->post([this, event] { rebuildInput(event == PulseRecordStream::Event::failed); });
        });
  } catch (const PulseError& e) {
    throw userFacing(e);
  }
  // Set once the stream stands; rebuildInput compares it with the default source to see whether
  // the input changed.
  inputName_ = input->name;
}

// Its errors serve as the text of the fallback reason. An inputOnly attempt follows, so they do
// not reach the caller of start.
void PulseMicrophoneSource::openReference() {
  try {
    // Called to learn whether there is an output at all. The result is dropped because onFar
    // receives the format with each block.
    monitor_->outputFormat();
  } catch (const std::exception&) {
    throw std::runtime_error("there is no output to take the echo reference from");
  }
  try {
    reference_ = monitor_->subscribe(
        [this](const PulseRecordStream::Block& block, const PcmFormat& format) { onFar(block, format); });
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("echo reference did not start: ") + e.what());
  }
}

// Works on a partly built graph and may be repeated, since every member is checked or merely
// reset. It leaves phase_ and the connection to the caller.
void PulseMicrophoneSource::tearDown() {
  near_.reset();
  if (reference_) monitor_->unsubscribe(*reference_);
  reference_.reset();
  // No stream runs now: what the resamplers held while judging a step goes on as placed.
  if (referenceResampler_) passReference(referenceResampler_->flush());
  if (resampler_) passNear(resampler_->flush());
  // No stream runs now, so nothing reads these; the worker is joined before it goes.
  if (echo_ && echo_->lostNearFrames() > 0)
    qCWarning(lcMic, "the echo canceller fell behind and lost %lld microphone frames",
              static_cast<long long>(echo_->lostNearFrames()));
  echo_.reset();
  resampler_.reset();
  referenceResampler_.reset();
  inputName_.clear();
}

void PulseMicrophoneSource::onNear(const PulseRecordStream::Block& block) {
  if (!handler_ || !resampler_) return;
  const void* planes[] = {block.interleaved};
  const std::uint64_t now = clock_.now();
  // The microphone's stream is built anew after a move: until then a moved block starts anew too.
  auto blocks = resampler_->convert(planes, block.frames, block.estimatedStart, now,
                                    block.dataLostBefore || block.movedBefore);
  if (blocks.empty()) return;  // kept for the next block, held, or lost (the next block then starts anew)
  const auto& clock = resampler_->clock();
  // Corrected and set-aside times are logged at info level, other departures at debug level, and
  // contiguous blocks not at all. An error of 0.012 seconds reads as 12.0 ms.
  if (clock.lastDecision() == kvz::CaptureClockSmoother::Decision::corrected)
    qCInfo(lcMic, "block time %s: moved by %.1f ms", kvz::CaptureClockSmoother::describe(clock.lastDecision()),
           clock.lastErrorSeconds() * 1000);
  else if (clock.lastDecision() == kvz::CaptureClockSmoother::Decision::setAside)
    qCInfo(lcMic, "block time %s (%.1f ms)", kvz::CaptureClockSmoother::describe(clock.lastDecision()),
           clock.lastErrorSeconds() * 1000);
  else if (clock.lastDecision() != kvz::CaptureClockSmoother::Decision::contiguous)
    qCDebug(lcMic, "block time %s (off by %.1f ms)", kvz::CaptureClockSmoother::describe(clock.lastDecision()),
            clock.lastErrorSeconds() * 1000);
  passNear(std::move(blocks));
}

// Also runs from tearDown, on the thread of that caller and with mutex_ held. Without echo_ the
// handler is then called right there, so it must not call back into methods that take mutex_, such
// as stop or recordedSource.
void PulseMicrophoneSource::passNear(std::vector<TimedMonoResampler::Block> blocks) {
  if (!handler_) return;
  for (auto& mono : blocks) {
    const auto count = static_cast<std::int64_t>(mono.samples.size());
    if (echo_)
      echo_->nearEnd(std::move(mono.samples), mono.time);
    else
      handler_(mono.samples.data(), count, mono.time);
  }
}

void PulseMicrophoneSource::passReference(const std::vector<TimedMonoResampler::Block>& blocks) {
  if (!echo_) return;
  for (const auto& mono : blocks) {
    if (!mono.samples.empty()) echo_->farEnd(mono.samples.data(), mono.samples.size(), mono.time.hostTime);
  }
}

void PulseMicrophoneSource::onFar(const PulseRecordStream::Block& block, const PcmFormat& format) {
  if (!echo_ || block.frames <= 0) return;
  // The monitor is read at the output's own rate; a new output may bring another one.
  if (!referenceResampler_ || referenceResampler_->resampler().inputFormat() != format) {
    // When the rate goes from 48000 to 44100, say, the old resampler's held blocks are passed on
    // before it is replaced, which keeps the reference in order.
    if (referenceResampler_) passReference(referenceResampler_->flush());
    referenceResampler_ = std::make_unique<TimedMonoResampler>(format, config_.sampleRate, clock_.ticksPerSecond(),
                                                               options_.serverSteps, SharedOutputMonitor::kStreamName);
  }
  const void* planes[] = {block.interleaved};
  // Unlike the microphone, a moved reference does not start anew: the resampler is told to skip
  // the stretch a move loses. Lost data still goes in as such below.
  if (block.movedBefore) referenceResampler_->skip(PulseRecordStream::kMoveLossSeconds);
  passReference(referenceResampler_->convert(planes, block.frames, block.estimatedStart, clock_.now(),
                                            block.dataLostBefore));
  // Told after the conversion, so it reflects this block: the worker learns whether more reference
  // is being held back.
  echo_->setReferenceHeld(referenceResampler_->holding());
}

// Runs on the loop thread of the connection that reconnect destroys, so the work is left to the
// control thread.
void PulseMicrophoneSource::onConnectionEvent(PulseConnection::Event event) {
  if (!control_) return;
  if (event == PulseConnection::Event::serverChanged) {
    // The output's monitor follows the default output by itself.
    control_->post([this] { rebuildInput(false); });
  } else {
    control_->post([this] { reconnect(); });
  }
}

void PulseMicrophoneSource::rebuildInput(bool force) {
  std::lock_guard lock(mutex_);
  const Phase phase = phase_.load();
  // Stopped and paused microphones are left alone, as start and resume look up the default source
  // themselves.
  if ((phase != Phase::running && phase != Phase::lost) || !connection_) return;
  std::string defaultSource;
  try {
    defaultSource = connection_->serverInfo().defaultSource;
  } catch (const PulseError& e) {
    qCWarning(lcMic, "could not read the default input: %s", e.what());
    // The present graph stays as it is when the server cannot be asked.
    return;
  }
  // Server changes often concern something else: recording "a" while the default is still "a"
  // keeps the graph, a default of "b" rebuilds it. A failed stream comes with force, since its
  // name still matches though it is dead.
  if (!force && phase == Phase::running && near_ && defaultSource == inputName_) return;
  // A lost microphone has nothing to try without a default source. A running one goes on, fails in
  // configure and becomes lost.
  if (phase == Phase::lost && defaultSource.empty()) return;
  qCInfo(lcMic, "input configuration changed — rebuilding the mic graph on the new device (%s)",
         defaultSource.empty() ? "none" : defaultSource.c_str());
  tearDown();
  try {
    startGraph();
    phase_ = Phase::running;
  } catch (const std::exception& e) {
    // The connection stays up, so the next server change brings another try.
    phase_ = Phase::lost;
    qCCritical(lcMic, "mic did not come back after a device change: %s", e.what());
  }
}

void PulseMicrophoneSource::reconnect() {
  {
    std::lock_guard lock(mutex_);
    tearDown();
    connection_.reset();
    // Marks that the loop below must start the graph again. A paused microphone stays paused and
    // gets back just its connection.
    if (phase_.load() == Phase::running) phase_ = Phase::lost;
  }
  // The default delays add up to 7.75 seconds of waiting. After that, with no connection to report
  // changes, it takes stop and start, or pause and resume, to bring the microphone back.
  for (const auto delay : options_.reconnectDelays) {
    // Sleeps without mutex_, so lifecycle calls can get in between tries.
    if (!control_->sleepFor(delay)) return;
    std::lock_guard lock(mutex_);
    const Phase phase = phase_.load();
    // Read anew after each sleep: the microphone may have been stopped, or resume may have
    // connected already.
    if (phase == Phase::stopped || connection_) return;
    try {
      ensureConnected();
      if (phase == Phase::lost) {
        startGraph();
        phase_ = Phase::running;
      }
      qCInfo(lcMic, "reconnected to the sound server");
      return;
    } catch (const std::exception& e) {
      tearDown();
      // A server that is up but has no usable input counts as a failed try as well, and the next
      // round connects afresh.
      connection_.reset();
      qCWarning(lcMic, "reconnect failed: %s", e.what());
    }
  }
  qCCritical(lcMic, "gave up reconnecting to the sound server; the microphone stays silent");
}

}  // namespace welm
