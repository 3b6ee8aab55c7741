#include "Capture/CaptureEngine.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <pthread.h>
#include <stdexcept>

#include "Capture/MonotonicHostClock.h"
#include "Capture/RecordingStore.h"
#include "Capture/SegmentWriter.h"
#include "Capture/SyntheticTone.h"
#include "Capture/TimedMonoResampler.h"
#include "Capture/TimerThread.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Recording/DrainLag.h"
#include "KVZCore/Text/PathComponent.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcEngine, "co.quorvanelab.kvz.CaptureEngine")

constexpr auto kMicrophonePermissionTimeout = std::chrono::seconds(60);
// Notices wait here only while the engine's thread is busy; beyond this the oldest are dropped.
constexpr std::size_t kMailboxLimit = 256;

std::int64_t roundedFrames(double seconds, double sampleRate) {
  const double frames = std::round(seconds * sampleRate);
  return std::isfinite(frames) ? static_cast<std::int64_t>(frames) : 0;
}

// A channel whose audio reaches within this of now (or within the drain's lag, when that is
// longer) at stop is live: the recording ends where the live channels' audio ends, not with a
// stretch of silence after the last block.
constexpr double kLiveSeconds = 1.0;
// The drain waits for a channel that delivers late up to this long, plus a margin for the
// scheduling of its deliveries; the channels hold about this much audio.
constexpr double kMaxDrainLagSeconds = 3.0;
constexpr double kDrainLagMarginSeconds = 0.1;
// The stop waits at most this long for the audio of its moment, a fragment or so on its way.
constexpr double kStopWaitSeconds = 0.5;

std::chrono::nanoseconds toDuration(double seconds) {
  return std::chrono::nanoseconds(std::llround(std::max(seconds, 0.001) * 1e9));
}

void takeSystemBlocks(CaptureChannels& channels, const std::vector<TimedMonoResampler::Block>& blocks) {
  for (const auto& block : blocks)
    channels.takeSystemBlock(block.samples.data(), static_cast<std::int64_t>(block.samples.size()), block.time);
}

kvz::DrainLag drainLagRule(const CaptureEngine::Options& options) {
  return {roundedFrames(options.safetyLagSeconds, options.sampleRate),
          roundedFrames(kDrainLagMarginSeconds, options.sampleRate),
          roundedFrames(kMaxDrainLagSeconds, options.sampleRate)};
}

double silenceSeconds(const kvz::ChannelTimeline& timeline) {
  return timeline.sampleRate() > 0 ? static_cast<double>(timeline.silenceFrames()) / timeline.sampleRate() : 0;
}

}  // namespace

std::string_view CaptureEngine::rawValue(SystemAudioState state) {
  switch (state) {
    case SystemAudioState::idle: return "idle";
    case SystemAudioState::starting: return "starting";
    case SystemAudioState::running: return "running";
    case SystemAudioState::failed: return "failed";
    case SystemAudioState::stopped: return "stopped";
  }
  return "idle";
}

std::optional<CaptureEngine::SystemAudioState> CaptureEngine::systemAudioStateFromRaw(std::string_view raw) {
  for (auto state : {SystemAudioState::idle, SystemAudioState::starting, SystemAudioState::running,
                     SystemAudioState::failed, SystemAudioState::stopped}) {
    if (rawValue(state) == raw) return state;
  }
  return std::nullopt;
}

CaptureEngine::CaptureEngine(Options options, Dependencies dependencies, QObject* parent)
    : QObject(parent),
      options_(options),
      deps_(std::move(dependencies)),
      clock_(deps_.clock ? deps_.clock : std::make_shared<MonotonicHostClock>()) {
  if (!options_.syntheticSources && (!deps_.authorizer || !deps_.makeMicrophone || !deps_.makeSystemAudio)) {
    throw std::invalid_argument("capture engine without sound sources");
  }
}

CaptureEngine::~CaptureEngine() {
  const std::lock_guard control(controlMutex_);
  for (const auto& connection : sleepConnections_) QObject::disconnect(connection);
  tearDownSources();
  if (pump_) pump_->stop();
  // A setup thread still building its source sees the cancel flag and tears the source down.
  joinSetupThread();
  if (state_.load() != State::idle) qCInfo(lcEngine, "engine dropped while recording; the session stays on disk");
  // The wake-up events still queued are deleted by QObject after this; they were posted under
  // this mutex, so taking it once orders their deletion after their creation.
  const std::lock_guard mailbox(mailboxMutex_);
}

std::string CaptureEngine::makeSessionID() {
  const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(4);
  return (date + QLatin1Char('-') + random).toStdString();
}

std::string CaptureEngine::start(const std::string& sessionID) {
  const std::lock_guard control(controlMutex_);
  if (state_.load() != State::idle) {
    const std::lock_guard status(statusMutex_);
    return sessionID_.value_or(sessionID);
  }
  if (!options_.syntheticSources && !deps_.authorizer->requestAccess(kMicrophonePermissionTimeout)) {
    throw kvz::CaptureError::microphonePermissionDenied();
  }
  const kvz::Date startedAt = std::chrono::system_clock::now();
  const auto directory = RecordingStore::sessionDirectory(sessionID, true);
  // Held while recording: listing and recovery leave a locked session alone.
  auto lock = SessionLock::tryAcquire(directory);
  if (!lock) throw RecordingStore::RefusedError("session " + sessionID + " is being recorded");
  // An id that names a session already on disk must not overwrite its segments.
  std::error_code ec;
  if (std::filesystem::exists(directory / std::string(kvz::path_component::kManifestFileName), ec) || ec) {
    throw RecordingStore::RefusedError("session " + sessionID + " already exists");
  }

  auto writer = std::make_unique<SegmentWriter>(directory, sessionID, startedAt, options_.sampleRate,
                                                options_.segmentSeconds, options_.bitRatePerChannel);
  writer->openSegment(0);

  const std::uint64_t startHostTime = clock_->now();
  auto channels = std::make_shared<CaptureChannels>(options_.sampleRate, clock_, startHostTime, onMicSamples,
                                                    onSystemSamples);
  {
    const std::lock_guard status(statusMutex_);
    sessionID_ = sessionID;
    startedAt_ = startedAt;
    channels_ = channels;
  }
  writer_ = std::move(writer);
  sessionLock_ = std::move(lock);
  finished_.reset();
  stopBegun_ = false;
  stopFrame_.reset();
  framesWritten_ = 0;
  micSmoother_ = kvz::LevelSmoother(0.8f, 0.35f, 0);
  systemSmoother_ = kvz::LevelSmoother(0.8f, 0.35f, 0);
  sessionStartHostTime_ = startHostTime;
  {
    const std::lock_guard tap(tapMutex_);
    systemError_.reset();
    tapCancelled_ = false;  // a reused engine builds its far side again
  }

  try {
    startSources();
  } catch (const std::exception& e) {
    qCCritical(lcEngine, "microphone did not start: %s", e.what());
    discardFailedStart(directory);
    throw;
  }

  pump_ = std::make_unique<TimerThread>("kvz.pump", toDuration(options_.pumpIntervalSeconds), [this] { periodicPump(); });
  pump_->start(toDuration(options_.pumpIntervalSeconds));
  state_ = State::recording;

  if (SleepSignals* sleep = deps_.sleepSignals.data()) {
    sleepConnections_.push_back(connect(sleep, &SleepSignals::willSleep, this, &CaptureEngine::handleWillSleep));
    sleepConnections_.push_back(connect(sleep, &SleepSignals::didWake, this, &CaptureEngine::handleDidWake));
  }
  qCInfo(lcEngine, "session %s started", sessionID.c_str());
  return sessionID;
}

void CaptureEngine::startSources() {
  const std::weak_ptr<CaptureChannels> weak = channels_;
  if (options_.syntheticSources) {
    // Test tones take the way of real sources: levels, sample callbacks and the far side's state.
    const std::uint64_t origin = channels_->startHostTime();
    tones_.push_back(std::make_unique<SyntheticTone>(
        SyntheticTone::kMicrophone, options_.sampleRate, clock_, origin,
        [weak](const float* samples, std::int64_t count, kvz::BlockTime time) {
          if (const auto c = weak.lock()) c->takeMicrophoneBlock(samples, count, time);
        }));
    tones_.push_back(std::make_unique<SyntheticTone>(
        SyntheticTone::kFarSide, options_.sampleRate, clock_, origin,
        [weak](const float* samples, std::int64_t count, kvz::BlockTime time) {
          if (const auto c = weak.lock()) c->takeSystemBlock(samples, count, time);
        }));
    for (auto& tone : tones_) tone->start();
    const std::lock_guard tap(tapMutex_);
    systemState_ = SystemAudioState::running;
    return;
  }
  mic_ = deps_.makeMicrophone({options_.voiceProcessing, options_.sampleRate});
  if (!mic_) throw std::logic_error("microphone factory gave no source");
  mic_->start([weak](const float* samples, std::int64_t count, kvz::BlockTime time) {
    if (const auto c = weak.lock()) c->takeMicrophoneBlock(samples, count, time);
  });
  startFarSide();
}

void CaptureEngine::startFarSide() {
  std::shared_ptr<SystemAudioSource> source = deps_.makeSystemAudio({options_.monoSystemMixdown});
  if (!source) throw std::logic_error("system audio factory gave no source");
  {
    const std::lock_guard tap(tapMutex_);
    systemState_ = SystemAudioState::starting;
  }
  joinSetupThread();
  setupThread_ = std::thread([this, source = std::move(source), channels = std::weak_ptr(channels_)]() mutable {
    ::pthread_setname_np(::pthread_self(), "kvz.tapsetup");
    setUpSystemAudio(std::move(source), std::move(channels));
  });
}

void CaptureEngine::setUpSystemAudio(std::shared_ptr<SystemAudioSource> source,
                                     std::weak_ptr<CaptureChannels> channels) {
  try {
    source->create();
    const auto format = source->streamFormat();
    if (!format || !(format->sampleRate > 0) || format->channelCount < 1) {
      throw kvz::CaptureError::formatUnavailable("tap format");
    }
    auto resampler = std::make_shared<TimedMonoResampler>(*format, options_.sampleRate, clock_->ticksPerSecond(),
                                                          deps_.serverSteps, deps_.systemAudioStream);
    {
      std::unique_lock tap(tapMutex_);
      if (tapCancelled_) {
        tap.unlock();
        source->destroy();
        return;
      }
      tap_ = source;
      systemResampler_ = resampler;
    }
    source->start(systemHandler(std::move(channels), resampler));
    const std::lock_guard tap(tapMutex_);
    systemState_ = tapCancelled_ ? SystemAudioState::stopped : SystemAudioState::running;
    qCInfo(lcEngine, "system audio running: %s", format->description().c_str());
  } catch (const std::exception& e) {
    bool cancelled = false;
    bool handedOver = false;
    {
      const std::lock_guard tap(tapMutex_);
      systemError_ = kvz::captureUserText(e);
      systemState_ = SystemAudioState::failed;
      cancelled = tapCancelled_;
      handedOver = tap_ == source;
    }
    qCCritical(lcEngine, "system audio unavailable: %s", e.what());
    // A source the engine never took over is torn down here; one it took over goes at stop.
    if (!handedOver) source->destroy();
    // After stop nobody waits for this recording's warnings any more.
    if (!cancelled) post(kvz::captureUserText(e));
  }
}

SystemAudioSource::Handler CaptureEngine::systemHandler(std::weak_ptr<CaptureChannels> weak,
                                                       std::shared_ptr<TimedMonoResampler> resampler) {
  return [weak = std::move(weak), resampler = std::move(resampler)](
             std::span<const void* const> planes, std::int64_t frames, const SystemAudioSource::Timing& timing) {
    const auto c = weak.lock();
    if (!c || frames < 1) return;
    const std::uint64_t now = c->clock()->now();
    if (timing.skippedSeconds > 0) resampler->skip(timing.skippedSeconds);
    // A lost or empty conversion leaves a hole; the next block starts anew after it.
    const auto blocks = resampler->convert(planes, frames, timing.capturedAt.value_or(now), now, timing.discontinuous);
    if (blocks.empty()) return;
    const auto& clock = resampler->clock();
    const std::uint64_t placed = blocks.back().time.hostTime;
    if (clock.lastDecision() == kvz::CaptureClockSmoother::Decision::corrected)
      qCInfo(lcEngine, "system audio block time %s: moved by %.1f ms, %.3f s after the start",
             kvz::CaptureClockSmoother::describe(clock.lastDecision()), clock.lastErrorSeconds() * 1000,
             secondsBetween(c->startHostTime(), placed, c->clock()->ticksPerSecond()));
    else if (clock.lastDecision() == kvz::CaptureClockSmoother::Decision::setAside)
      qCInfo(lcEngine, "system audio block time %s (%.1f ms), %.3f s after the start",
             kvz::CaptureClockSmoother::describe(clock.lastDecision()), clock.lastErrorSeconds() * 1000,
             secondsBetween(c->startHostTime(), placed, c->clock()->ticksPerSecond()));
    else if (clock.lastDecision() != kvz::CaptureClockSmoother::Decision::contiguous)
      qCDebug(lcEngine, "system audio block time %s (off by %.1f ms, %.3f s after the start)",
              kvz::CaptureClockSmoother::describe(clock.lastDecision()), clock.lastErrorSeconds() * 1000,
              secondsBetween(c->startHostTime(), placed, c->clock()->ticksPerSecond()));
    takeSystemBlocks(*c, blocks);
  };
}

std::shared_ptr<SystemAudioSource> CaptureEngine::settledTap() {
  std::shared_ptr<SystemAudioSource> tap;
  {
    const std::lock_guard lock(tapMutex_);
    tap = tap_;
  }
  // Once the setup thread has handed the source over it only starts it, which is bounded; wait
  // for that so the source is never called from two threads at once.
  if (tap) joinSetupThread();
  return tap;
}

void CaptureEngine::joinSetupThread() {
  if (setupThread_.joinable()) setupThread_.join();
}

void CaptureEngine::tearDownSources() {
  for (auto& tone : tones_) tone->stop();
  tones_.clear();
  if (mic_) mic_->stop();
  std::shared_ptr<SystemAudioSource> tap;
  {
    const std::lock_guard lock(tapMutex_);
    tapCancelled_ = true;
    tap = tap_;
    if (systemState_ == SystemAudioState::running) systemState_ = SystemAudioState::stopped;
  }
  if (tap) {
    joinSetupThread();
    tap->destroy();
    placeHeldSystemAudio();
  }
}

// Once the tap's thread is done: what its resampler held while judging a step is placed as it is.
void CaptureEngine::placeHeldSystemAudio() {
  std::shared_ptr<TimedMonoResampler> resampler;
  {
    const std::lock_guard lock(tapMutex_);
    resampler = systemResampler_;
  }
  if (resampler && channels_) takeSystemBlocks(*channels_, resampler->flush());
}

void CaptureEngine::discardFailedStart(const std::filesystem::path& directory) {
  tearDownSources();
  joinSetupThread();
  mic_.reset();
  {
    const std::lock_guard tap(tapMutex_);
    tap_.reset();
    systemResampler_.reset();
  }
  writer_.reset();  // closes the first segment's file
  {
    const std::lock_guard status(statusMutex_);
    channels_.reset();
    sessionID_.reset();
  }
  // Nothing was recorded: the folder goes, removed while still locked so no listing sees it.
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  if (ec) qCWarning(lcEngine, "could not remove the empty session folder: %s", ec.message().c_str());
  sessionLock_.reset();
  sessionStartHostTime_ = 0;
}

kvz::FinishedRecording CaptureEngine::stop() {
  const std::lock_guard control(controlMutex_);
  std::string id;
  double seconds = 0;
  {
    const std::lock_guard status(statusMutex_);
    if (state_.load() == State::idle || !writer_ || !sessionID_ || !startedAt_) throw kvz::CaptureError::notRecording();
    id = *sessionID_;
  }
  for (const auto& connection : sleepConnections_) QObject::disconnect(connection);
  sleepConnections_.clear();
  if (state_.load() == State::recording) {
    stopFrame_ = channels_->nowFrame();
    awaitAudioUntil(*stopFrame_);
  }
  tearDownSources();
  // The sources' threads freed their buffers (the echo canceller's above all) into arenas of
  // their own, where the join cannot reuse them: give them back before the join takes its own.
  ::malloc_trim(0);

  pump_->setTickActive(false);
  // From here on the recording ends where the stop put it: a quit after a failed finish must not
  // add the time since as silence.
  stopBegun_ = true;
  std::exception_ptr failure;
  pump_->runSync([&] {
    try {
      finalize();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The caller drops the engine after a failed finish; the session stays on disk for recovery.
  if (failure) {
    pump_->stop();
    std::rethrow_exception(failure);
  }
  pump_->stop();
  pump_.reset();

  state_ = State::idle;
  mic_.reset();
  {
    const std::lock_guard tap(tapMutex_);
    tap_.reset();
    systemResampler_.reset();
  }
  writer_.reset();
  {
    const std::lock_guard status(statusMutex_);
    channels_.reset();
    sessionID_.reset();
  }
  sessionLock_.reset();
  std::optional<kvz::FinishedRecording> finished = std::exchange(finished_, std::nullopt);
  if (!finished) throw kvz::CaptureError::nothingRecorded();
  seconds = finished->duration;
  qCInfo(lcEngine, "session %s stopped: %fs", id.c_str(), seconds);
  return *finished;
}

void CaptureEngine::finalize() {
  const auto& channels = channels_;
  // While paused for sleep the sources were stopped and the sleep flush wrote everything they
  // delivered; pumping now would only add a segment of padding.
  if (state_.load() == State::recording) pump(finalFrame());
  const std::vector<std::int64_t> silence{channels->mic().snapshot().timeline.silenceFrames(),
                                          channels->system().snapshot().timeline.silenceFrames()};
  const SegmentWriter::Finished result = writer_->finish(silence, options_.bitRatePerChannel, joinCancel_.get_token());
  kvz::FinishedRecording recording;
  {
    const std::lock_guard status(statusMutex_);
    recording.id = *sessionID_;
    recording.startedAt = *startedAt_;
  }
  recording.fileURL = result.file;
  recording.duration = options_.sampleRate > 0 ? static_cast<double>(result.frames) / options_.sampleRate : 0;
  recording.recovered = false;
  recording.micSilenceSeconds = silenceSeconds(channels->mic().snapshot().timeline);
  recording.systemSilenceSeconds = silenceSeconds(channels->system().snapshot().timeline);
  finished_ = recording;
}

// Where the audio of each channel still delivering at `frame` ends; none for a channel that had
// delivered no more by then.
std::array<std::optional<std::int64_t>, 2> CaptureEngine::liveStreamEnds(std::int64_t frame) const {
  const auto& channels = channels_;
  const std::int64_t live = frame - std::max(roundedFrames(kLiveSeconds, options_.sampleRate), drainLagFrames());
  std::array<std::optional<std::int64_t>, 2> ends;
  const kvz::ChannelBuffer* buffers[] = {&channels->mic(), &channels->system()};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto delivered = buffers[i]->snapshot().timeline.streamEnd();
    if (delivered && *delivered >= live) ends[i] = delivered;
  }
  return ends;
}

// The audio of the stop's moment is still on its way from the server: the stop waits, bounded,
// until every channel still delivering has handed it in, so the recording is as long as it ran.
void CaptureEngine::awaitAudioUntil(std::int64_t frame) const {
  const auto deadline = std::chrono::steady_clock::now() + toDuration(kStopWaitSeconds);
  const auto reached = [&] {
    const auto ends = liveStreamEnds(frame);
    return std::ranges::all_of(ends, [frame](const auto& end) { return !end || *end >= frame; });
  };
  while (!reached() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Where the recording ends at stop: at the stop's moment, or where the audio of the channels still
// delivering ends when one falls short of it (the earlier of them), so neither ends in a stretch
// of padding after its last block. Never before what was drained already.
std::int64_t CaptureEngine::finalFrame() const {
  const auto& channels = channels_;
  const std::int64_t stop = stopFrame_.value_or(channels->nowFrame());
  std::int64_t end = stop;
  for (const auto& delivered : liveStreamEnds(stop))
    if (delivered) end = std::min(end, *delivered);
  return std::max(end, channels->mic().snapshot().baseFrame);
}

// The configured safety lag, or longer while a channel's blocks land further behind their
// hand-out: a channel still delivering is never padded over.
std::int64_t CaptureEngine::drainLagFrames() const {
  const auto& channels = channels_;
  return drainLagRule(options_).frames({channels->mic().snapshot().timeline.deliveryLagFrames(),
                                        channels->system().snapshot().timeline.deliveryLagFrames()});
}

void CaptureEngine::periodicPump() {
  const auto& channels = channels_;
  const std::int64_t lag = drainLagFrames();
  if (lag > std::max(drainLag_, roundedFrames(options_.safetyLagSeconds, options_.sampleRate))) {
    qCInfo(lcEngine, "a channel delivers late: draining %.2f s behind now", static_cast<double>(lag) / options_.sampleRate);
    drainLag_ = lag;
  }
  logShifts();
  pump(drainLagRule(options_).target(channels->nowFrame(), lag,
                                     {channels->mic().snapshot().timeline.streamEnd(),
                                      channels->system().snapshot().timeline.streamEnd()}));
}

// Blocks that came after the drain had padded their place were kept, later than their time.
void CaptureEngine::logShifts() {
  const auto& channels = channels_;
  const std::pair<const char*, const kvz::ChannelBuffer*> named[] = {{"microphone", &channels->mic()},
                                                                      {"system audio", &channels->system()}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto timeline = named[i].second->snapshot().timeline;
    if (timeline.shifts() <= loggedShifts_[i]) continue;
    loggedShifts_[i] = timeline.shifts();
    qCWarning(lcEngine, "%s came after the drain passed its place: moved later by %.3f s in all (%lld times)",
              named[i].first, static_cast<double>(timeline.shiftedFrames()) / options_.sampleRate,
              static_cast<long long>(timeline.shifts()));
  }
}

void CaptureEngine::pump(std::int64_t target) {
  const auto& channels = channels_;
  if (!channels || !writer_) return;
  if (channels->mic().snapshot().baseFrame >= target) return;
  const std::vector<float> mic = channels->mic().drain(target);
  const std::vector<float> system = channels->system().drain(target);
  if (mic.size() != system.size()) {
    qCCritical(lcEngine, "channel drain mismatch %zu vs %zu", mic.size(), system.size());
    return;
  }
  if (mic.empty()) return;
  try {
    writer_->write(mic, system);
  } catch (const std::exception& e) {
    qCCritical(lcEngine, "segment write failed: %s", e.what());
    post(kvz::captureUserText(e));
    return;
  }
  framesWritten_ = writer_->totalFramesWritten();
  const auto [micPeak, systemPeak] = channels->takePeaks();
  post(Levels{micSmoother_.update(micPeak), systemSmoother_.update(systemPeak)});
}

void CaptureEngine::handleWillSleep() { pauseClosingSegment("system going to sleep"); }

void CaptureEngine::closeForQuit() { pauseClosingSegment("quitting while recording"); }

void CaptureEngine::pauseClosingSegment(const char* why) {
  const std::unique_lock control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock() || state_.load() != State::recording) return;
  if (stopBegun_) {
    qCInfo(lcEngine, "%s after a stop that did not finish — the session stays as the stop left it", why);
    return;
  }
  qCInfo(lcEngine, "%s — closing the current segment", why);
  if (mic_) mic_->pause();
  if (const auto tap = settledTap()) {
    tap->pause();
    placeHeldSystemAudio();
  }
  pump_->setTickActive(false);
  pump_->runSync([this, why] {
    pump(channels_->nowFrame());
    try {
      writer_->closeCurrentSegment(true);
    } catch (const std::exception& e) {
      qCWarning(lcEngine, "closing the segment failed (%s): %s", why, e.what());
    }
  });
  state_ = State::pausedForSleep;
}

void CaptureEngine::handleDidWake() {
  const std::unique_lock control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock() || state_.load() != State::pausedForSleep) return;
  qCInfo(lcEngine, "system woke — resuming into a fresh segment");
  pump_->runSync([this] {
    // A failure shows up as write warnings from the following pumps.
    if (!writer_->startFreshSegment()) qCWarning(lcEngine, "no fresh segment after wake");
  });
  if (mic_) {
    try {
      mic_->resume();
    } catch (const std::exception& e) {
      qCCritical(lcEngine, "mic resume failed: %s", e.what());
    }
  }
  if (const auto tap = settledTap(); tap && !tap->isRunning()) {
    std::shared_ptr<TimedMonoResampler> resampler;
    {
      const std::lock_guard lock(tapMutex_);
      resampler = systemResampler_;
    }
    if (resampler) {
      try {
        tap->start(systemHandler(channels_, resampler));
      } catch (const std::exception& e) {
        qCCritical(lcEngine, "system audio did not resume after wake: %s", e.what());
      }
    }
  }
  pump_->setTickActive(true);
  state_ = State::recording;
}

std::optional<MicrophoneSource::RoutingState> CaptureEngine::microphoneRouting() const {
  const std::lock_guard control(controlMutex_);
  if (!mic_) return std::nullopt;
  return mic_->routingState();
}

CaptureEngine::SystemAudioState CaptureEngine::systemAudioState() const {
  const std::lock_guard lock(tapMutex_);
  return systemState_;
}

std::optional<std::string> CaptureEngine::systemAudioError() const {
  const std::lock_guard lock(tapMutex_);
  return systemError_;
}

std::optional<std::string> CaptureEngine::sessionID() const {
  const std::lock_guard lock(statusMutex_);
  return sessionID_;
}

double CaptureEngine::elapsedSeconds() const {
  const std::uint64_t start = sessionStartHostTime_.load();
  if (state_.load() == State::idle || start == 0) return 0;
  return secondsBetween(start, clock_->now(), clock_->ticksPerSecond());
}

CaptureEngine::Stats CaptureEngine::stats() const {
  std::shared_ptr<CaptureChannels> channels;
  {
    const std::lock_guard lock(statusMutex_);
    channels = channels_;
  }
  Stats stats;
  if (!channels) return stats;
  const auto mic = channels->mic().snapshot().timeline;
  const auto system = channels->system().snapshot().timeline;
  stats.micSilenceSeconds = silenceSeconds(mic);
  stats.systemSilenceSeconds = silenceSeconds(system);
  stats.micDroppedFrames = mic.droppedFrames();
  stats.systemDroppedFrames = system.droppedFrames();
  stats.micClampedGaps = mic.clampedGaps();
  stats.systemClampedGaps = system.clampedGaps();
  stats.micFramesBeforeStart = mic.framesBeforeStart();
  stats.systemFramesBeforeStart = system.framesBeforeStart();
  stats.framesWritten = framesWritten_.load();
  return stats;
}

void CaptureEngine::post(Notice notice) {
  const std::lock_guard lock(mailboxMutex_);
  if (mailbox_.size() >= kMailboxLimit) mailbox_.pop_front();
  mailbox_.push_back(std::move(notice));
  if (deliveryQueued_) return;
  deliveryQueued_ = true;
  // Only a wake-up call crosses Qt's event queue; the notices go through the mutex. Posting
  // while holding it orders the event's allocation before the engine's thread takes the mutex
  // in deliverPending, which the thread sanitizer can see (Qt's own queue locks it cannot).
  QMetaObject::invokeMethod(this, "deliverPending", Qt::QueuedConnection);
}

void CaptureEngine::deliverPending() {
  std::deque<Notice> notices;
  {
    const std::lock_guard lock(mailboxMutex_);
    notices.swap(mailbox_);
    deliveryQueued_ = false;
  }
  for (auto& notice : notices) {
    if (const auto* levels = std::get_if<Levels>(&notice)) {
      if (onLevels) onLevels(*levels);
    } else if (onWarning) {
      onWarning(std::get<std::string>(notice));
    }
  }
}

}  // namespace welm
