/*
 * Connects recorded audio to a speech engine, and the engine's text to the feed and the cleanup.
 * start() makes an engine; runStart() awaits its recognizers and puts their lanes into the table
 * that the sample callbacks feed. Results return through engineHandlers(). Coroutines can outlive
 * the controller, so those that use members after a wait check for it first, and runStart() also
 * checks that its engine is still current. stop() and fail() empty the lanes, keep the engine's
 * release future for the next run and let the engine go on a worker thread.
 */
#include "Captions/LiveCaptionController.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <QPointer>
#include <QCoroFuture>
#include <QCoroTimer>

#include "Captions/CaptionError.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "KVZCore/Captions/CaptionLocale.h"
#include "Platform/SharedCourier.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcCaptions, "co.quorvanelab.kvz.Captions")

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// The last reference of an engine may join decoder threads; never on the main thread.
void releaseOffMainThread(std::shared_ptr<CaptionSpeechEngine> engine) {
  // The reference moves into the job and is dropped in its body, so if it is the last one the
  // engine's destructor runs on the worker.
  if (engine) (void)runOnWorker([engine = std::move(engine)]() mutable { engine.reset(); });
}

// Splits an error in two: the technical detail goes to the log, and the returned text is what
// failure() will show.
std::string describe(const std::exception& error) {
  if (const auto* caption = dynamic_cast<const CaptionError*>(&error)) {
    if (!caption->detail().empty()) qCWarning(lcCaptions, "caption engine: %s", caption->detail().c_str());
    return caption->localizedDescription();
  }
  qCWarning(lcCaptions, "caption engine: %s", error.what());
  return std::string(kvz::CaptionCopy::failed);
}

}  // namespace

// A null cleanup or settings is replaced by a default, so later code calls them without a check.
// Whether captions are supported is decided once, here, from backend_, which is declared before
// supported_ and therefore already set.
LiveCaptionController::LiveCaptionController(std::shared_ptr<LiveCleanupSink> cleanup,
                                             std::shared_ptr<SpeechBackend> backend,
                                             std::unique_ptr<CaptionSettings> settings, Clock clock, QObject* parent)
    : QObject(parent),
      cleanup_(cleanup ? std::move(cleanup) : std::make_shared<UnavailableLiveCleanupSink>()),
      backend_(std::move(backend)),
      settings_(settings ? std::move(settings) : std::make_unique<CaptionSettings>()),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      supported_(backend_ && backend_->available()) {
  connect(settings_.get(), &CaptionSettings::changed, this, &LiveCaptionController::changed);
}

LiveCaptionController::~LiveCaptionController() {
  // Sample callbacks share the table and may outlive the controller; emptying it detaches them
  // from this run's lanes.
  lanes_->replace({});
  releaseOffMainThread(std::move(engine_));
}

void LiveCaptionController::start() {
  if (!supported_ || !settings_->enabled() || isRunning_) return;
  failure_.reset();
  feed_.reset();
  engine_ = std::make_shared<CaptionSpeechEngine>(backend_);
  // From here on, results of earlier runs fail the generation check in engineHandlers() and are
  // dropped.
  const auto generation = ++generation_;
  isRunning_ = true;
  recordingStartedAt_ = clock_();
  cleanup_->setRecording(true);
  cleanup_->setCaptionsEnabled(settings_->enabled());
  cleanup_->setPanelOpen(panelVisible_);
  // With the panel closed no cleanup session begins; showPanel() resumes cleanup if it is opened
  // during the recording.
  if (panelVisible_) cleanup_->startSession(settings_->localeIdentifier());
  emit changed();
  // lastReleased_ still belongs to the engine before this one; a default-constructed QFuture
  // counts as finished, so the first run does not wait.
  runStart(engine_, generation, lastReleased_);
}

CaptionSpeechEngine::Handlers LiveCaptionController::engineHandlers(const std::shared_ptr<CaptionSpeechEngine>& engine,
                                                                    std::uint64_t generation) {
  QPointer<LiveCaptionController> self(this);
  // Results count while their run is the newest; errors only while their engine is current.
  const auto current = [self, generation] { return self && self->generation_ == generation; };
  return {[self, current](kvz::CaptionSpeaker speaker, std::string text) {
            if (!current()) return;
            self->feed_.applyVolatile(speaker, text);
            emit self->changed();
          },
          [self, current](kvz::CaptionSpeaker speaker, std::string text) {
            // stop() leaves the generation unchanged, so the finals delivered during shutdown
            // still reach the feed and the cleanup.
            if (current()) self->onFinal(speaker, text);
          },
          [self, current, weak = std::weak_ptr(engine)](std::string message) {
            // The engine is held weakly so that its own handlers do not keep it alive. After
            // stop() engine_ is null, which silences late errors.
            if (current() && self->engine_ && self->engine_ == weak.lock()) self->fail(message);
          }};
}

QCoro::Task<> LiveCaptionController::runStart(std::shared_ptr<CaptionSpeechEngine> engine, std::uint64_t generation,
                                              QFuture<void> previousReleased) {
  QPointer<LiveCaptionController> self(this);
  // The last run's recognizers may still be finishing (a busy machine, meetings back to back):
  // made beside them, this run's would have the backend load another copy of its model, which it
  // keeps for the life of the process.
  if (!previousReleased.isFinished()) {
    co_await previousReleased;
    if (!self || !isRunning_ || engine_ != engine) {
      // No recognizer has been made for this engine yet, so it can be released without a shutdown.
      releaseOffMainThread(std::move(engine));
      co_return;
    }
  }
  const auto handlers = engineHandlers(engine, generation);
  std::optional<CaptionSpeechEngine::Started> started;
  std::optional<std::string> failure;
  const std::string locale = settings_->localeIdentifier();
  try {
    auto starting = CaptionSpeechEngine::start(engine, locale, handlers);
    started = co_await std::move(starting);
  } catch (const std::exception& error) {
    failure = describe(error);
  }
  if (!self) {
    releaseOffMainThread(std::move(engine));
    co_return;
  }
  if (failure) {
    // If the run was stopped or replaced meanwhile, its failure is not shown. fail() gives up only
    // the member's reference; the coroutine's own goes to a worker on the next line.
    if (engine_ == engine) fail(*failure);
    releaseOffMainThread(std::move(engine));
    co_return;
  }
  if (!isRunning_ || engine_ != engine) {
    // A stop (and perhaps a new start) came in between: this engine's lanes are never installed.
    co_await CaptionSpeechEngine::shutdown(engine);
    releaseOffMainThread(std::move(engine));
    co_return;
  }
  CaptionLaneTable::Lanes lanes;
  for (const auto& [speaker, sink] : started->sinks) {
    // A speaker whose lane cannot be made is left out, and the other one still gets captions.
    if (auto lane = CaptionLane::make(started->format, laneInputRate, sink)) lanes[speaker] = std::move(lane);
  }
  lanes_->replace(std::move(lanes));
}

void LiveCaptionController::onFinal(kvz::CaptionSpeaker speaker, const std::string& text) {
  feed_.applyFinal(speaker, text);
  std::optional<double> startSec;
  if (recordingStartedAt_) {
    // Seconds since the recording began, not below zero: a start at 100.0 and a final at 112.5
    // give 12.5. This is the time the final arrives, not when the words were spoken.
    startSec = std::max(0.0, std::chrono::duration<double>(clock_() - *recordingStartedAt_).count());
  }
  cleanup_->add(speaker, text, startSec);
  emit changed();
}

void LiveCaptionController::fail(const std::string& message) {
  qCWarning(lcCaptions, "captions unavailable: %s", message.c_str());
  failure_ = blank(message) ? std::string(kvz::CaptionCopy::failed) : message;
  isRunning_ = false;
  lanes_->replace({});
  // Must be taken before engine_ is moved away, or the next run would not wait for this engine's
  // recognizers.
  if (engine_) lastReleased_ = engine_->released();
  releaseOffMainThread(std::move(engine_));
  engine_.reset();
  emit changed();
}

void LiveCaptionController::stop() {
  if (!isRunning_) return;
  isRunning_ = false;
  lanes_->replace({});
  // Clearing engine_ also tells a runStart() still in progress that its engine is no longer
  // wanted.
  auto engine = std::move(engine_);
  engine_.reset();
  if (engine) lastReleased_ = engine->released();
  emit changed();
  if (supported_ && engine) runShutdown(std::move(engine));
}

// Touches no member after the wait, so it may finish after the controller is gone.
QCoro::Task<> LiveCaptionController::runShutdown(std::shared_ptr<CaptionSpeechEngine> engine) {
  co_await CaptionSpeechEngine::shutdown(engine);
  releaseOffMainThread(std::move(engine));
}

void LiveCaptionController::showPanel(bool isRecording) {
  if (!supported_) return;
  // Made once and then reused; a factory that returns null is asked again on the next call.
  if (!panel_ && makePanel_) panel_ = makePanel_();
  if (panel_) {
    panel_->setAboveOthers(isRecording);
    panel_->show(*this);
  } else if (!panelLogged_) {
    qCInfo(lcCaptions, "the caption panel is not available in this build");
    panelLogged_ = true;
  }
  // Set before start(), which reads it to decide whether to open a cleanup session. It becomes
  // true without a presenter too, so captions still run in that case.
  panelVisible_ = true;
  cleanup_->setPanelOpen(true);
  emit changed();
  if (isRecording) {
    start();
    // Runs even when start() returned early because captions were already running.
    cleanup_->resume(settings_->localeIdentifier());
  }
}

// Captions keep running while hidden; only the presenter and the cleanup timer are stopped.
void LiveCaptionController::hidePanel() {
  if (panel_) panel_->hide();
  panelVisible_ = false;
  cleanup_->setPanelOpen(false);
  cleanup_->stopTimer();
  emit changed();
}

bool LiveCaptionController::needsDownload() const {
  // An empty list means the locales are not known yet, so no download is offered.
  if (!supported_ || supportedLocales_.empty()) return false;
  const std::string& locale = settings_->localeIdentifier();
  // A language without a model to get here has nothing to download.
  return kvz::CaptionLocale::contains(supportedLocales_, locale) &&
         !kvz::CaptionLocale::contains(installedLocales_, locale);
}

// Needs the chosen locale to be absent from the supported list, while needsDownload() needs it
// present, so the two do not hold together.
bool LiveCaptionController::localeUnsupported() const {
  return supported_ && !supportedLocales_.empty() &&
         !kvz::CaptionLocale::contains(supportedLocales_, settings_->localeIdentifier());
}

void LiveCaptionController::refreshLocales() {
  if (supported_) runRefresh();
}

QCoro::Task<> LiveCaptionController::runRefresh() {
  QPointer<LiveCaptionController> self(this);
  auto backend = backend_;
  auto supportedIDs = co_await CaptionSpeechEngine::supportedLocaleIDs(backend);
  auto installedIDs = co_await CaptionSpeechEngine::installedLocaleIDs(backend);
  // Both lists are fetched before either is stored, so observers do not see a new list beside an
  // old one.
  if (!self) co_return;
  supportedLocales_ = std::move(supportedIDs);
  installedLocales_ = std::move(installedIDs);
  settings_->adoptPreferredLocale(supportedLocales_, installedLocales_, CaptionSettings::systemPreferredLanguages());
  emit changed();
}

void LiveCaptionController::downloadModel() {
  // A set downloadFraction_ marks a download in progress, even at 0, and blocks a second one.
  if (!supported_ || downloadFraction_) return;
  downloadFraction_ = 0;
  failure_.reset();
  emit changed();
  runDownload(settings_->localeIdentifier(), ++download_);
}

std::function<void(double)> LiveCaptionController::progressReporter(QPointer<LiveCaptionController> self,
                                                                   std::uint64_t download) {
  // Made here, on the main thread, and kept by the reporter: the download may outlive `self`.
  return [self, download, courier = sharedCourier()](double fraction) {
    // The reporter may be called on any thread, so it only copies `self`; the pointer is checked
    // and used in the posted job.
    courier->post([self, download, fraction] {
      // A report that arrives after its download ended would show a stale percentage.
      if (!self || self->download_ != download || !self->downloadFraction_) return;
      self->downloadFraction_ = fraction;
      emit self->changed();
    });
  };
}

QCoro::Task<> LiveCaptionController::runDownload(std::string locale, std::uint64_t download) {
  QPointer<LiveCaptionController> self(this);
  auto backend = backend_;
  // The download runs as a task of the event loop, never inside downloadModel(): a model that is
  // already there would otherwise end it before its caller saw it begin.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  bool ok = true;
  try {
    auto reporter = progressReporter(self, download);
    auto installing = CaptionSpeechEngine::installAssets(backend, locale, std::move(reporter));
    co_await std::move(installing);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!self) co_return;
  // Cleared on success and failure alike, which permits another download and makes progress
  // reports still queued be ignored.
  downloadFraction_.reset();
  if (!ok) {
    failure_ = std::string(kvz::CaptionCopy::downloadFailed);
    emit changed();
    co_return;
  }
  emit changed();
  // Asks the backend again instead of adding the locale by hand; the new list is what turns
  // needsDownload() false.
  auto installed = co_await CaptionSpeechEngine::installedLocaleIDs(backend);
  if (!self) co_return;
  installedLocales_ = std::move(installed);
  emit changed();
}

void LiveCaptionController::recordingWillStart() { cleanup_->reset(); }

void LiveCaptionController::recordingStarted() {
  if (panel_) panel_->setAboveOthers(true);
  start();
}

void LiveCaptionController::recordingStopped() {
  // The panel stays for the final cleanup, but no longer over the windows the user opens next.
  if (panel_) panel_->setAboveOthers(false);
  stop();
  cleanup_->recordingStopped();
  // Finals that arrive from the shutdown after this point go to the cleanup without a start time.
  recordingStartedAt_.reset();
}

RecordingCaptions::SampleCallback LiveCaptionController::micSamples() {
  // Captures the table, not the controller, so an audio thread does not depend on the controller's
  // life. Runs replace the lanes inside the same table, so one callback serves successive runs.
  return [lanes = lanes_](const float* samples, std::int64_t count) {
    lanes->feed(kvz::CaptionSpeaker::me, samples, count);
  };
}

RecordingCaptions::SampleCallback LiveCaptionController::systemSamples() {
  return [lanes = lanes_](const float* samples, std::int64_t count) {
    lanes->feed(kvz::CaptionSpeaker::farSide, samples, count);
  };
}

}  // namespace welm
