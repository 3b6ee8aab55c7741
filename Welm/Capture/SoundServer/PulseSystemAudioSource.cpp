/*
 * Turns the monitor's blocks into handler calls that keep one format, fixed by the first create()
 * that succeeds. start() runs create(), then subscribes; from there onBlock() passes each block
 * straight through, resamples it or drops it. pause() and destroy() end the subscription but keep
 * the format, so a later start() reports and delivers the same one. mutex_ orders the lifecycle
 * calls, while onBlock() takes no lock and relies on its state being replaced only while
 * unsubscribed.
 */
#include "Capture/SoundServer/PulseSystemAudioSource.h"

#include <utility>

#include <QLoggingCategory>

#include "KVZCore/Recording/CaptureError.h"

Q_LOGGING_CATEGORY(lcSystemAudio, "co.quorvanelab.kvz.SystemAudioTap")

namespace welm {

namespace {

std::shared_ptr<SharedOutputMonitor> monitorFor(const SystemAudioSource::Config& config,
                                                const std::shared_ptr<const HostClock>& clock,
                                                const PulseSystemAudioSource::Options& options,
                                                std::shared_ptr<SharedOutputMonitor> shared) {
  // A monitor's channel layout is fixed by its options, so one that mixes down differently cannot
  // serve this config.
  if (shared && shared->mixesDown() == config.mono) return shared;
  SharedOutputMonitor::Options own;
  own.server = options.server;
  own.timeout = options.timeout;
  own.fragmentFrames = options.fragmentFrames;
  own.mono = config.mono;
  own.reconnectDelays = options.reconnectDelays;
  return std::make_shared<SharedOutputMonitor>(clock, own);
}

}  // namespace

PulseSystemAudioSource::PulseSystemAudioSource(Config config, std::shared_ptr<const HostClock> clock, Options options,
                                               std::shared_ptr<SharedOutputMonitor> monitor)
    : config_(config), monitor_(monitorFor(config, clock, options, std::move(monitor))) {}

PulseSystemAudioSource::~PulseSystemAudioSource() { destroy(); }

void PulseSystemAudioSource::create() {
  std::lock_guard lock(mutex_);
  {
    std::lock_guard formatLock(formatMutex_);
    if (format_) return;
  }
  // Asks the server without formatMutex_ held, so streamFormat() never waits for the reply; mutex_
  // keeps a second create() out meanwhile.
  const PcmFormat format = monitor_->outputFormat();
  {
    std::lock_guard formatLock(formatMutex_);
    format_ = format;
  }
  qCInfo(lcSystemAudio, "default output: %.0f Hz; recording its monitor as %d ch", format.sampleRate,
         format.channelCount);
  // The monitor carries everything the output plays; the server has no way to leave this process out.
  qCInfo(lcSystemAudio, "recording the whole output; this process is not excluded (it plays nothing while recording)");
}

std::optional<PcmFormat> PulseSystemAudioSource::streamFormat() const {
  std::lock_guard lock(formatMutex_);
  return format_;
}

void PulseSystemAudioSource::start(Handler handler) {
  // Must come before the lock: create() takes mutex_ itself, and the mutex is not recursive.
  create();
  std::lock_guard lock(mutex_);
  if (wanted_.load()) return;
  handler_ = std::move(handler);
  converter_.reset();
  // Blocks may arrive before subscribe() returns, so the handler and converter are settled first.
  // If it throws, wanted_ is still false and start() can be tried again.
  subscription_ = monitor_->subscribe(
      [this](const PulseRecordStream::Block& block, const PcmFormat& format) { onBlock(block, format); });
  qCInfo(lcSystemAudio, "recording %s", monitor_->recordedSource().c_str());
  wanted_ = true;
}

void PulseSystemAudioSource::pause() {
  std::lock_guard lock(mutex_);
  wanted_ = false;
  unsubscribe();
}

void PulseSystemAudioSource::destroy() {
  std::lock_guard lock(mutex_);
  wanted_ = false;
  unsubscribe();
  handler_ = nullptr;
}

void PulseSystemAudioSource::unsubscribe() {
  // Waits for a block in delivery, so destroy() may clear handler_ afterwards. A handler that
  // called pause() or destroy() itself would deadlock here.
  if (subscription_) monitor_->unsubscribe(*subscription_);
  subscription_.reset();
}

std::string PulseSystemAudioSource::recordedSource() const {
  std::lock_guard lock(mutex_);
  return subscription_ ? monitor_->recordedSource() : std::string();
}

void PulseSystemAudioSource::onBlock(const PulseRecordStream::Block& block, const PcmFormat& format) {
  if (!handler_ || block.frames <= 0) return;
  // Set before the subscription and not changed while it lasts.
  const PcmFormat& wanted = *format_;
  // After a server move the timing carries 4,096 / 48,000 s, about 85 ms, as lost audio; otherwise
  // 0.
  const Timing timing{block.estimatedStart, block.dataLostBefore,
                      block.movedBefore ? PulseRecordStream::kMoveLossSeconds : 0.0};
  if (format == wanted) {
    const void* planes[] = {block.interleaved};
    handler_(planes, block.frames, timing);
    return;
  }
  // The monitor followed the output to one of another rate; the engine's channel keeps the format
  // it was given, so the rate is converted here rather than by the server (which would switch the
  // new output's rate).
  if (!config_.mono || wanted.channelCount != 1) {
    // The flag is never reset, so this is logged once per source object, not for each dropped
    // block.
    if (!std::exchange(formatWarned_, true))
      qCWarning(lcSystemAudio, "the output now plays %s, which cannot be converted to %s; the far side is silent until it changes",
                format.description().c_str(), wanted.description().c_str());
    return;
  }
  // Kept from block to block, and rebuilt only when the incoming format changes again.
  if (!converter_ || converter_->inputFormat() != format) {
    converter_ = std::make_unique<MonoResampler>(format, wanted.sampleRate);
    qCInfo(lcSystemAudio, "converting the output's %s to %s", format.description().c_str(), wanted.description().c_str());
  }
  const void* planes[] = {block.interleaved};
  auto converted = converter_->convert(planes, block.frames);
  if (!converted || converted->empty()) return;
  const void* out[] = {converted->data()};
  // The count is in output frames: 4,096 frames at 44,100 Hz become roughly 4,458 at 48,000 Hz.
  // The timing stays that of the incoming block.
  handler_(out, static_cast<std::int64_t>(converted->size()), timing);
}

}  // namespace welm
