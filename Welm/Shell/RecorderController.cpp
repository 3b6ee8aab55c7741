#include "Shell/RecorderController.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QLoggingCategory>
#include <QUuid>

#include "Capture/RecordingStore.h"
#include "KVZCore/Menu/ElapsedText.h"
#include "KVZCore/Menu/MenuState.h"
#include "KVZCore/Menu/NotificationRoute.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "KVZCore/Recording/CaptureError.h"
#include "Platform/DetachedTask.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcHub, "co.quorvanelab.kvz.Recorder")

// The user-facing Korean text of an error thrown by the engine or the store; its technical
// text (operation, path, status) goes to the log only.
std::string userText(const std::exception& error, const char* during) {
  qCWarning(lcHub, "%s: %s", during, error.what());
  return kvz::captureUserText(error);
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

double secondsSince(std::chrono::steady_clock::time_point then) {
  return std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count());
}

}  // namespace

// What a start or a stop on a worker came back with: the value or the error's text.
struct RecorderController::StartOutcome {
  std::optional<std::string> error;
};
struct RecorderController::StopOutcome {
  std::optional<kvz::FinishedRecording> recording;
  std::string error;
};

CaptureEngine::Options RecorderController::captureOptions() {
  CaptureEngine::Options options;
  options.segmentSeconds = 60;
  options.voiceProcessing = true;
  options.sampleRate = 48000;
  options.bitRatePerChannel = kBitRatePerChannel;
  options.safetyLagSeconds = 0.5;
  options.pumpIntervalSeconds = 0.08;
  options.monoSystemMixdown = true;
  options.syntheticSources = false;
  return options;
}

RecorderController::RecorderController(RecorderParts parts, QObject* parent)
    : QObject(parent),
      tracker_(parts.recording ? parts.recording : std::make_shared<RecordingTracker>()),
      parts_(std::move(parts)),
      api_(parts_.api.get()),
      notificationCenter_(parts_.notificationCenter.get()),
      auth_(parts_.auth.get()),
      uploads_(parts_.uploads.get()),
      notes_(parts_.notes.get()),
      detection_(parts_.detection.get()),
      permissions_(parts_.permissions.get()),
      onboarding_(parts_.onboarding.get()),
      meetNames_(parts_.meetNames.get()),
      signInWindow_(parts_.signInWindow.get()),
      noteRouter_(parts_.noteRouter.get()),
      captions_(parts_.captions.get()),
      updates_(parts_.updates.get()),
      launchAtLogin_(parts_.launchAtLogin.get()),
      micLastHeard_(std::chrono::steady_clock::now()),
      systemLastHeard_(std::chrono::steady_clock::now()) {
  if (!parts_.captions) {
    parts_.captions = std::make_unique<UnavailableRecordingCaptions>();
    captions_ = parts_.captions.get();
  }
  if (!parts_.noteRouter) {
    parts_.noteRouter = std::make_unique<UnbuiltNoteOpener>();
    noteRouter_ = parts_.noteRouter.get();
  }
  parts_.recording = tracker_;
  ticker_.setInterval(kTickerMilliseconds);
  connect(&ticker_, &QTimer::timeout, this, &RecorderController::tick);

  // An earlier run's newest recording; a stat per session folder, small enough for the start.
  if (parts_.archive) lastRecordingURL_ = parts_.archive->latestFinalFile();

  QPointer<RecorderController> self(this);
  sink_ = std::make_unique<QueueingRecordingSink>(
      [self]() -> std::optional<std::string> {
        if (!alive(self) || !self->auth_->me()) return std::nullopt;
        return self->auth_->me()->userId;
      },
      [self](const kvz::FinishedRecording& recording) -> QueueingRecordingSink::MeetingMetaReader {
        if (!alive(self)) return {};
        return self->meetNames_->meetingMetaReader(recording);
      },
      [self](const kvz::FinishedRecording& recording, const UploadStore::EnqueueResult& result) {
        if (alive(self)) self->onEnqueueResult(recording, result);
      });
  bind();
}

RecorderController::~RecorderController() {
  shutDown();
  // Nothing the controllers do while they are destroyed reaches the hub any more.
  uploads_->setOnAdmitted({});
  uploads_->setOnUploadStarted({});
  uploads_->setOnUploadProgress({});
  uploads_->setOnFailed({});
  notes_->setOnEvent({});
  notes_->setNotificationsAllowed([] { return false; });
  auth_->onSignedIn = nullptr;
  auth_->onSignedOut = nullptr;
  detection_->setPostPromptNotification({});
  for (QObject* controller : std::initializer_list<QObject*>{uploads_, auth_, notes_, detection_, meetNames_,
                                                              permissions_, noteRouter_, onboarding_,
                                                              notificationCenter_}) {
    disconnect(controller, nullptr, this, nullptr);
  }
  if (auto* captionsObject = dynamic_cast<QObject*>(captions_)) disconnect(captionsObject, nullptr, this, nullptr);
}

bool RecorderController::alive(const QPointer<RecorderController>& self) {
  return self && !self->tracker_->lifecycle().isClosed();
}

void RecorderController::bind() {
  QPointer<RecorderController> self(this);
  // The updated copy waits for this one to end; it ends as through the quit item.
  connect(updates_, &UpdateController::quitRequested, this, &RecorderController::confirmQuit);
  uploads_->setOnAdmitted([self](const kvz::PendingUploadManifest&, const std::string& recordingId) {
    if (!alive(self)) return;
    self->notes_->watch(recordingId);
    self->apply(kvz::MeetingJobEvent::admitted(recordingId));
    startDetached(self->forgetLastRecordingIfGone(), "last recording check after an upload");
    // The remaining minutes the popover shows change with each accepted upload.
    startDetached(self->auth_->refreshMe(), "account refresh after an upload");
  });
  uploads_->setOnUploadStarted([self](const kvz::PendingUploadManifest&) {
    if (alive(self)) self->apply(kvz::MeetingJobEvent::uploadStarted());
  });
  uploads_->setOnUploadProgress([self](double fraction) {
    if (alive(self)) self->apply(kvz::MeetingJobEvent::uploadProgress(fraction));
  });
  uploads_->setOnFailed([self](const kvz::PendingUploadManifest&, const kvz::UploadFailure& failure, const std::string&) {
    if (!alive(self)) return;
    const int count = std::max(1, static_cast<int>(self->uploads_->items().size()));
    self->apply(kvz::MeetingJobEvent::uploadFailed(std::string(failure.code()), count,
                                                   failure.kind() == kvz::UploadFailure::Kind::retryable));
  });
  notes_->setOnEvent([self](const kvz::MeetingJobEvent& event) {
    if (alive(self)) self->apply(event);
  });
  notes_->setNotificationsAllowed([self] {
    return alive(self) && self->permissions_->permissions().notifications == kvz::Permission::granted;
  });
  auth_->onSignedIn = [self](const QString&) {
    if (!alive(self)) return;
    self->waitingForSignIn_ = 0;
    self->uploads_->kick();
    self->notes_->resumePending();
    startDetached(self->notes_->refreshRecent(), "recent notes after sign-in");
  };
  auth_->onSignedOut = [self] {
    if (!alive(self)) return;
    // The pending recordings stay on disk and go up after the next sign-in.
    self->uploads_->stop();
    self->notes_->cancelAll();
    self->countWaitingForSignIn();
    self->apply(kvz::MeetingJobEvent::cleared());
  };
  detection_->setPostPromptNotification([self](const kvz::DetectorPrompt& prompt) {
    if (alive(self)) self->postPromptNotification(prompt);
  });

  // Views that observe only the hub redraw when one of these changes. The update controller and
  // launch at login are observed by their own views.
  connect(uploads_, &UploadQueue::itemsChanged, this, &RecorderController::changed);
  // After a delete every view agrees: the queued job's count (or no job), the count waiting for a
  // sign-in, and the last recording's file, which went with its session.
  connect(uploads_, &UploadQueue::discarded, this, [this] {
    uploads_->refresh();
    followQueue();
    if (!auth_->state().isSignedIn()) countWaitingForSignIn();
    startDetached(forgetLastRecordingIfGone(), "last recording check after a delete");
  });
  connect(uploads_, &UploadQueue::uploadingFileChanged, this, &RecorderController::changed);
  connect(auth_, &AuthController::changed, this, &RecorderController::changed);
  connect(notes_, &NoteWatcher::recentNotesChanged, this, &RecorderController::changed);
  connect(detection_, &DetectionService::changed, this, &RecorderController::changed);
  connect(meetNames_, &MeetNamesController::changed, this, &RecorderController::changed);
  connect(permissions_, &PermissionsController::changed, this, &RecorderController::changed);
  // The caption controller is a QObject with a changed() signal once live captions exist.
  if (auto* captionsObject = dynamic_cast<QObject*>(captions_)) forwardChanges(captionsObject, SIGNAL(changed()));
  connect(noteRouter_, &NoteOpener::changed, this, &RecorderController::changed);
  // Recent notes that failed to load may load now that other notes did.
  connect(noteRouter_, &NoteOpener::notesLoaded, notes_, &NoteWatcher::refreshRecentIfFailed);
  // Queued: the request that got the answer finishes first.
  connect(api_, &APIClient::answeredAgain, this, &RecorderController::reloadWhatFailed, Qt::QueuedConnection);
  connect(onboarding_, &OnboardingPresenter::changed, this, &RecorderController::changed);
}

void RecorderController::forwardChanges(QObject* controller, const char* signal) {
  if (controller->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1)) < 0) return;
  connect(controller, signal, this, SIGNAL(changed()));
}

void RecorderController::apply(const kvz::MeetingJobEvent& event) {
  jobs_.handle(event);
  emit changed();
}

// MARK: bootstrap

void RecorderController::bootstrap() {
  if (bootstrapStarted_) return;
  bootstrapStarted_ = true;
  startDetached(runBootstrap(), "bootstrap");
}

void RecorderController::bootstrapWhenLoopRuns() {
  QTimer::singleShot(0, this, &RecorderController::bootstrap);
}

QCoro::Task<void> RecorderController::runBootstrap() {
  QPointer<RecorderController> self(this);
  qCInfo(lcHub, "bootstrap started");
  notes_->registerCategories();
  const bool calendarWanted = detection_->settings().calendarEnabled;
  if (permissions_->calendarWanted() != calendarWanted) {
    permissions_->setCalendarWanted(calendarWanted);
    permissions_->refresh();
  }
  permissions_->refresh();
  meetNames_->startUp();

  co_await auth_->restore();
  if (!alive(self)) co_return;
  if (!auth_->state().isSignedIn()) countWaitingForSignIn();

  co_await recoverInterrupted();
  if (!alive(self)) co_return;

  notes_->resumePending();
  uploads_->refresh();
  uploads_->kick();

  co_await notes_->refreshRecent();
  if (!alive(self)) co_return;

  detection_->start();
  // Not awaited: the locale lists arrive whenever the speech engine has them.
  if (captions_->supported()) captions_->refreshLocales();

  // Clicks on notifications reach the hub from now on.
  connect(notificationCenter_, &NotificationCenter::responded, this, &RecorderController::routeNotificationResponse,
          Qt::UniqueConnection);

  if (!onboarding_->isComplete()) {
    onboarding_->show(*permissions_, *auth_, std::nullopt, signInAction());
  } else if (!auth_->state().isSignedIn()) {
    signInWindow_->show(*auth_, startAction());
  }
  updates_->startAutomaticChecks();
  bootstrapped_ = true;
  qCInfo(lcHub, "bootstrap finished");
  emit bootstrapFinished();
}

// MARK: recording control

std::function<void()> RecorderController::startAction() {
  return [self = QPointer<RecorderController>(this)] {
    if (alive(self)) self->startRecording();
  };
}

std::function<void()> RecorderController::signInAction() {
  return [self = QPointer<RecorderController>(this)] {
    if (alive(self)) self->signInWindow_->show(*self->auth_, self->startAction());
  };
}

void RecorderController::startRecording() {
  if (!tracker_->allows(Event::startRequested)) return;
  if (updates_->refusesRecording()) {
    flash(QStringLiteral("업데이트를 설치하는 중이에요. 웰름이 다시 시작되면 녹음해 주세요."), kFlashSeconds);
    return;
  }
  if (!onboarding_->isComplete()) {
    onboarding_->show(*permissions_, *auth_, std::nullopt, signInAction());
    return;
  }
  if (!auth_->state().isSignedIn()) {
    signInWindow_->show(*auth_, startAction());
    return;
  }
  apply(kvz::MeetingJobEvent::recordingStarted());
  captions_->recordingWillStart();
  systemAudioError_.reset();

  std::shared_ptr<RecordingEngine> engine = parts_.makeEngine();
  engine->setCallbacks(engineCallbacks());
  handle(Event::startRequested);
  emit changed();
  startDetached(startEngine(std::move(engine), parts_.makeSessionID()), "recording start");
}

RecordingEngine::Callbacks RecorderController::engineCallbacks() {
  QPointer<RecorderController> self(this);
  RecordingEngine::Callbacks callbacks;
  callbacks.levels = [self](float mic, float system) {
    if (alive(self)) self->handleLevels(mic, system);
  };
  callbacks.warning = [self](const std::string& text) {
    if (alive(self)) self->handleWarning(text);
  };
  // The audio threads reach the caption lanes only, never the hub.
  callbacks.micSamples = captions_->micSamples();
  callbacks.systemSamples = captions_->systemSamples();
  return callbacks;
}

QCoro::Task<void> RecorderController::startEngine(std::shared_ptr<RecordingEngine> engine, std::string sessionID) {
  QPointer<RecorderController> self(this);
  RecordingEngine* raw = engine.get();
  auto makeSessionID = parts_.makeSessionID;
  // The worker keeps no reference: the engine is a main-thread object, destroyed here.
  // Named before the await (GCC 12 destroys a converted temporary in a co_await expression twice).
  auto work = [raw, sessionID, makeSessionID]() -> StartOutcome {
    try {
      try {
        raw->start(sessionID);
      } catch (const RecordingStore::RefusedError& refused) {
        // Ids carry the second; a folder of that name is another session. Once more, fresh.
        qCWarning(lcHub, "session %s refused (%s); starting under a fresh id", sessionID.c_str(), refused.what());
        raw->start(makeSessionID());
      }
      return {};
    } catch (const std::exception& error) {
      return {userText(error, "recording start failed")};
    } catch (...) {
      return {userText(std::runtime_error("unknown error"), "recording start failed")};
    }
  };
  QFuture<StartOutcome> running = runOnWorker(std::move(work));
  co_await qCoro(running).waitForFinished();
  const StartOutcome outcome = running.result();
  if (!alive(self)) co_return;  // the engine goes with this frame; its session stays to be recovered
  if (outcome.error) {
    handle(Event::startFailed);
    qCWarning(lcHub, "recording did not start: %s", outcome.error->c_str());
    // With no sound server the engine reads it as a refused microphone; the missing server is
    // what is true and what the user can mend.
    const bool noSoundServer = permissions_->permissions().soundServerMissing;
    flash(noSoundServer ? fromUtf8(std::string(kvz::PermissionCopy::soundServerMissingDetail)) : fromUtf8(*outcome.error),
          kFlashSeconds);
    emit changed();
    co_return;
  }
  engine_ = std::move(engine);
  handle(Event::startSucceeded);
  withdrawPrompts(startPrompts_);
  micLastHeard_ = std::chrono::steady_clock::now();
  systemLastHeard_ = std::chrono::steady_clock::now();
  detection_->detector().setRecording(true);
  systemAudioError_ = engine_->systemAudioError();
  permissions_->setSystemAudioObserved(systemAudioError_ ? kvz::Permission::denied : kvz::Permission::granted);
  permissions_->refresh();
  elapsed_ = 0;
  ticker_.start();
  captions_->recordingStarted();
  qCInfo(lcHub, "recording started");
  emit changed();
}

void RecorderController::stopRecording() {
  if (!engine_ || !tracker_->allows(Event::stopRequested)) return;
  ticker_.stop();
  handle(Event::stopRequested);
  emit changed();
  startDetached(stopEngine(engine_), "recording stop");
}

QCoro::Task<void> RecorderController::stopEngine(std::shared_ptr<RecordingEngine> engine) {
  QPointer<RecorderController> self(this);
  RecordingEngine* raw = engine.get();
  auto work = [raw]() -> StopOutcome {
    try {
      return {raw->stop(), {}};
    } catch (const std::exception& error) {
      return {std::nullopt, userText(error, "recording stop failed")};
    } catch (...) {
      return {std::nullopt, userText(std::runtime_error("unknown error"), "recording stop failed")};
    }
  };
  QFuture<StopOutcome> running = runOnWorker(std::move(work));
  co_await qCoro(running).waitForFinished();
  StopOutcome outcome = running.result();
  if (!alive(self)) co_return;
  engine_.reset();
  engine.reset();
  if (outcome.recording) {
    lastRecording_ = outcome.recording;
    lastRecordingURL_ = outcome.recording->fileURL;
    handle(Event::stopSucceeded);
    if (!deliver(*outcome.recording)) handle(Event::deliveryEnded);
  } else {
    qCWarning(lcHub, "recording did not stop cleanly: %s", outcome.error.c_str());
    handle(Event::stopFailed);
    flash(fromUtf8(outcome.error), kFlashSeconds);
  }
  withdrawPrompts(stopPrompts_);
  captions_->recordingStopped();
  detection_->detector().setRecording(false);
  micLevel_ = 0;
  systemLevel_ = 0;
  elapsed_ = 0;
  emit changed();
}

void RecorderController::handle(Event event) {
  tracker_->handle(event);
  if (signInWindow_) signInWindow_->setRecording(isRecording());
}

void RecorderController::tick() {
  elapsed_ = engine_ ? engine_->elapsedSeconds() : 0;
  emit changed();
}

void RecorderController::handleLevels(float mic, float system) {
  if (phase() != Phase::recording) return;  // a report that outlived its recording
  micLevel_ = mic;
  systemLevel_ = system;
  const auto now = std::chrono::steady_clock::now();
  const float threshold = detection_->detector().settings.silenceThreshold;
  if (mic > threshold) micLastHeard_ = now;
  if (system > threshold) systemLastHeard_ = now;
  const double wallNow =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  detection_->publish(detection_->detector().levels(mic, system, wallNow));
  emit changed();
}

void RecorderController::handleWarning(const std::string& text) {
  flash(fromUtf8(text), kFlashSeconds);
  // The far side comes up after start returned, so its failure arrives here.
  if (!engine_ || phase() != Phase::recording) return;
  auto error = engine_->systemAudioError();
  if (!error || error == systemAudioError_) return;
  systemAudioError_ = std::move(error);
  permissions_->setSystemAudioObserved(kvz::Permission::denied);
  permissions_->refresh();
  emit changed();
}

// MARK: recovery and the sink

bool RecorderController::deliver(const kvz::FinishedRecording& recording) {
  if (!sink_) {
    qCWarning(lcHub, "recording %s not delivered: shutting down; it stays on disk", recording.id.c_str());
    return false;
  }
  sink_->deliver(recording);
  return true;
}

void RecorderController::onEnqueueResult(const kvz::FinishedRecording& recording,
                                         const UploadStore::EnqueueResult& result) {
  handle(Event::deliveryEnded);
  handleEnqueueResult(result);
  // Stopped after the account was signed out (a token refused mid-meeting): the popover counts
  // this recording among those waiting for the next sign-in.
  if (!auth_->state().isSignedIn()) countWaitingForSignIn();
  emit enqueueHandled(fromUtf8(recording.id), result.kind() == UploadStore::EnqueueResult::Kind::failed);
}

void RecorderController::handleEnqueueResult(const UploadStore::EnqueueResult& result) {
  if (const std::string* message = result.message()) {
    flash(fromUtf8(*message), kFlashSeconds);
    return;
  }
  if (const auto* block = result.block(); block && block->kind() == kvz::UploadLedger::EnqueueBlock::Kind::alreadyAdmitted) {
    notes_->watch(block->value());
    apply(kvz::MeetingJobEvent::admitted(block->value()));
    return;
  }
  // The count is read before the queue has listed the new file.
  apply(kvz::MeetingJobEvent::enqueued(std::max(1, static_cast<int>(uploads_->items().size()))));
  uploads_->refresh();
  uploads_->kick();
}

QCoro::Task<void> RecorderController::recoverInterrupted() {
  QPointer<RecorderController> self(this);
  auto archive = parts_.archive;
  if (!archive) co_return;
  auto scan = [archive] { return archive->unfinishedSessions(); };
  QFuture<std::vector<std::string>> scanning = runOnWorker(std::move(scan));
  co_await qCoro(scanning).waitForFinished();
  const std::vector<std::string> sessions = scanning.result();
  if (!alive(self) || sessions.empty()) co_return;

  int count = 0;
  std::optional<QString> lostText;
  for (const std::string& sessionID : sessions) {
    if (tracker_->lifecycle().isClosing()) break;  // the next start recovers the rest
    std::stop_token cancel = recoverCancel_.get_token();
    using Outcome = std::variant<kvz::FinishedRecording, std::string>;
    auto work = [archive, sessionID, cancel]() -> Outcome {
      try {
        return archive->recover(sessionID, kBitRatePerChannel, cancel);
      } catch (const std::exception& error) {
        return userText(error, "recovery failed");
      } catch (...) {
        return userText(std::runtime_error("unknown error"), "recovery failed");
      }
    };
    QFuture<Outcome> recovering = runOnWorker(std::move(work));
    co_await qCoro(recovering).waitForFinished();
    const Outcome outcome = recovering.result();
    if (!alive(self)) co_return;
    if (const auto* error = std::get_if<std::string>(&outcome)) {
      qCWarning(lcHub, "session %s not recovered: %s", sessionID.c_str(), error->c_str());
      flash(QStringLiteral("복구하지 못한 녹음이 있어요, ") + fromUtf8(*error), kFlashSeconds);
      continue;
    }
    const auto& recording = std::get<kvz::FinishedRecording>(outcome);
    lastRecording_ = recording;
    lastRecordingURL_ = recording.fileURL;
    emit changed();
    if (!deliver(recording)) co_return;
    handle(Event::deliveryBegan);
    // Counted only once the upload store holds it.
    const QString id = fromUtf8(recording.id);
    for (;;) {
      auto handled = qCoro(this, &RecorderController::enqueueHandled);
      const auto [handledId, failed] = co_await std::move(handled);
      if (!alive(self)) co_return;
      if (handledId != id) continue;
      if (failed) {
        lostText = flashMessage_;
      } else {
        ++count;
      }
      break;
    }
  }
  recoveredCount_ = count;
  emit changed();
  // A recording whose enqueue failed is never recovered again: a summary must not hide it.
  if (lostText) {
    flash(*lostText, kFlashSeconds);
  } else if (count >= 1) {
    flash(QStringLiteral("중단된 녹음 %1건을 복구했어요.").arg(count), kFlashSeconds);
  }
  qCInfo(lcHub, "recovered %d of %zu interrupted sessions", count, sessions.size());
}

// MARK: flash, prompts, quit

void RecorderController::flash(const QString& text, double seconds) {
  flashMessage_ = text;
  if (flashCancel_) flashCancel_->cancel();
  flashCancel_ = CancelToken();
  emit changed();
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    const std::uint64_t serial = ++flashSerial_;
    QTimer::singleShot(0, this, [this, serial] {
      if (serial != flashSerial_) return;
      flashMessage_.reset();
      emit changed();
    });
    return;
  }
  ++flashSerial_;
  const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(std::min(seconds, 1.0e9) * 1000)));
  startDetached(clearFlashAfter(wait, *flashCancel_), "flash time-out");
}

QCoro::Task<void> RecorderController::clearFlashAfter(std::chrono::milliseconds wait, CancelToken cancel) {
  QPointer<RecorderController> self(this);
  auto sleeper = parts_.sleeper;
  const bool elapsed = co_await sleeper->sleep(wait, cancel);
  if (!alive(self) || !elapsed || cancel.isCancelled()) co_return;
  flashMessage_.reset();
  emit changed();
}

void RecorderController::dismissFlash() {
  if (flashCancel_) flashCancel_->cancel();
  flashCancel_.reset();
  ++flashSerial_;
  flashMessage_.reset();
  emit changed();
}

void RecorderController::postPromptNotification(const kvz::DetectorPrompt& prompt) {
  if (permissions_->permissions().notifications != kvz::Permission::granted) return;
  NotificationRequest request;
  request.identifier = QStringLiteral("prompt-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  request.title = fromUtf8(prompt.title());
  request.body = fromUtf8(prompt.body());
  request.defaultSound = true;
  // Taken away by the rules below or at quit, never by the server's time-out.
  request.staysUntilAnswered = true;
  const bool stop = prompt.isEndOfCall();
  // The call ended: an earlier "start recording?" prompt no longer applies.
  if (stop) withdrawPrompts(startPrompts_);
  (stop ? stopPrompts_ : startPrompts_).push_back(request.identifier);
  request.category = fromUtf8(std::string(stop ? kvz::NotificationRoute::promptStopCategory
                                               : kvz::NotificationRoute::promptStartCategory));
  request.userInfo = {{QStringLiteral("action"), stop ? QStringLiteral("stop") : QStringLiteral("start")}};
  // A refusal of the notification service is logged by the center and not acted on.
  auto posting = [](QPointer<NotificationCenter> center, NotificationRequest posted) -> QCoro::Task<void> {
    if (center) co_await center->post(std::move(posted));
  };
  startDetached(posting(notificationCenter_, std::move(request)), "meeting prompt");
}

void RecorderController::withdrawPrompts(QStringList& identifiers) {
  if (notificationCenter_) {
    for (const QString& identifier : identifiers) notificationCenter_->withdraw(identifier);
  }
  identifiers.clear();
}

void RecorderController::confirmQuit() {
  if (tracker_->lifecycle().isClosing() || (parts_.quitPrompt && parts_.quitPrompt->isOpen())) return;
  switch (phase()) {
    case Phase::idle:
      quit();
      return;
    case Phase::starting:
      // Asked again once the start settled: the question when it runs, the quit when it failed.
      connect(tracker_.get(), &RecordingTracker::settled, this, &RecorderController::confirmQuit,
              static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection | Qt::SingleShotConnection));
      return;
    case Phase::stopping:
    case Phase::delivering:
      // Quits once the recording reached the upload store.
      quitWhenSettled();
      return;
    case Phase::recording:
      break;
  }
  QPointer<RecorderController> self(this);
  const QuitPrompt::Answer answer = parts_.quitPrompt->ask();
  if (!alive(self)) return;
  switch (answer) {
    case QuitPrompt::Answer::stopAndQuit:
      // The recording may have been stopped while the question was open.
      stopRecording();
      quitWhenSettled();
      break;
    case QuitPrompt::Answer::quitNow:
      quit();
      break;
    case QuitPrompt::Answer::keepRecording:
      break;
  }
}

void RecorderController::quitWhenSettled() {
  if (tracker_->isSettled()) {
    quit();
    return;
  }
  connect(tracker_.get(), &RecordingTracker::settled, this, &RecorderController::quitWhenSettled,
          static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection | Qt::SingleShotConnection));
}

void RecorderController::quit() {
  if (tracker_->lifecycle().isClosing()) return;
  qCInfo(lcHub, "quitting");
  // The quit sequence shuts the hub down once the recording settled and hand-overs are refused: a
  // start forwarded in between would present a copy whose work has stopped.
  if (parts_.terminate) parts_.terminate();
}

void RecorderController::settleForQuit(std::function<void()> then) {
  if (tracker_->allows(Event::closing)) tracker_->handle(Event::closing);
  recoverCancel_.request_stop();
  // The quit item's "stop and quit" waited for its stop before it asked to quit; a stop still in
  // progress here was not the user's last word, and its join could take minutes.
  if (engine_ && phase() == Phase::stopping) engine_->cancelJoin();
  if (!tracker_->isSettled()) {
    qCInfo(lcHub, "quit waits for the recording to settle (%s, %d in delivery)",
           kvz::toString(phase()).c_str(), tracker_->lifecycle().deliveries());
  }
  tracker_->whenSettled(this, std::move(then));
}

void RecorderController::shutDown() {
  if (tracker_->lifecycle().isClosed()) return;
  if (!tracker_->isSettled()) {
    qCWarning(lcHub, "shutting down while %s; what is in flight stays on disk", kvz::toString(phase()).c_str());
  }
  handle(Event::closed);
  ticker_.stop();
  recoverCancel_.request_stop();
  if (flashCancel_) flashCancel_->cancel();
  // An update in progress ends here: nothing is swapped in or started after the user quit.
  updates_->cancel();
  // A running engine first: its session stays on disk for the next launch's recovery. A stop in
  // progress gives up its join; its frame keeps the engine until the worker returned.
  if (engine_) {
    engine_->cancelJoin();
    engine_.reset();
  }
  // The sink finishes an enqueue in progress.
  sink_.reset();
  uploads_->stop();
  if (notificationCenter_) notificationCenter_->withdrawAll();
}

// MARK: menu inputs and small actions

kvz::MenuInputs RecorderController::menuInputs() const {
  kvz::MenuInputs inputs;
  inputs.onboardingComplete = onboarding_->isComplete();
  inputs.signedIn = auth_->state().isSignedIn();
  inputs.isRecording = isRecording();
  inputs.elapsedSeconds = elapsed_;
  inputs.micSilentSeconds = inputs.isRecording ? secondsSince(micLastHeard_) : 0;
  inputs.systemSilentSeconds = inputs.isRecording ? secondsSince(systemLastHeard_) : 0;
  inputs.job = jobs_.job;
  inputs.permissions = permissions_->permissions();
  // The queue lists nothing while nobody is signed in; what waits for a sign-in is counted apart.
  inputs.queuedCount = inputs.signedIn ? static_cast<int>(uploads_->items().size()) : waitingForSignIn_;
  for (const auto& item : uploads_->items()) inputs.queueFailureTags.push_back(item.lastFailure);
  inputs.isUploadingNow = uploads_->uploadingFile().has_value();
  inputs.recentNoteCount = static_cast<int>(notes_->recentNotes().size());
  inputs.recentNotesFailed = notes_->recentNotesFailed();
  if (const auto& me = auth_->me()) inputs.remainingMinutes = me->remainingMinutes;
  if (const auto& version = updates_->availableVersion()) inputs.updateVersionAvailable = version->toStdString();
  inputs.systemAudioError = systemAudioError_;
  return inputs;
}

kvz::MenuModel RecorderController::menuModel() const { return kvz::MenuState::derive(menuInputs()); }

QString RecorderController::elapsedText() const { return fromUtf8(kvz::elapsedText(elapsed_)); }

void RecorderController::toggleCaptionPanel() {
  if (captions_->panelVisible()) {
    captions_->hidePanel();
  } else {
    captions_->showPanel(isRecording());
  }
}

void RecorderController::revealLastRecording() {
  if (!lastRecordingURL_ || !parts_.revealer) return;
  parts_.revealer->reveal(QString::fromStdString(lastRecordingURL_->string()));
  startDetached(forgetLastRecordingIfGone(), "last recording check after a reveal");
}

QCoro::Task<void> RecorderController::forgetLastRecordingIfGone() {
  QPointer<RecorderController> self(this);
  if (!lastRecordingURL_) co_return;
  const std::filesystem::path file = *lastRecordingURL_;
  auto check = [file] {
    std::error_code ec;
    return std::filesystem::exists(file, ec) || ec;  // an unreadable state keeps the row
  };
  QFuture<bool> checking = runOnWorker(std::move(check));
  co_await qCoro(checking).waitForFinished();
  if (!alive(self) || checking.result() || lastRecordingURL_ != file) co_return;
  qCInfo(lcHub, "the last recording's file is gone");
  lastRecordingURL_.reset();
  emit changed();
}

void RecorderController::acknowledgeJob() { apply(kvz::MeetingJobEvent::acknowledged()); }

void RecorderController::routeNotificationResponse(const QString& category, const QVariantMap& userInfo) {
  // Only text values are read; anything else counts as missing.
  nlohmann::json info = nlohmann::json::object();
  for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
    if (it.value().typeId() == QMetaType::QString) info[it.key().toStdString()] = it.value().toString().toStdString();
  }
  const kvz::NotificationRoute route = kvz::NotificationRoute::forResponse(category.toStdString(), info);
  switch (route.kind()) {
    case kvz::NotificationRoute::Kind::startRecording:
      startRecording();
      break;
    case kvz::NotificationRoute::Kind::stopRecording:
      stopRecording();
      break;
    case kvz::NotificationRoute::Kind::openNote:
      noteRouter_->open(kvz::NoteOpenRequest{kvz::NoteOpenRequest::Notification{*route.noteId()}});
      break;
    case kvz::NotificationRoute::Kind::none:
      break;
  }
}

void RecorderController::reloadWhatFailed() {
  notes_->refreshRecentIfFailed();
  if (auth_->state().isSignedIn() && !auth_->me()) startDetached(auth_->refreshMe(), "account refresh after a failure");
}

void RecorderController::retryUploads() {
  uploads_->kick();
  uploads_->refresh();
}

void RecorderController::discardUpload(const std::string& fileName) {
  if (uploads_->uploadingFile() == fileName) return;
  qCInfo(lcHub, "a pending upload was deleted by the user");
  uploads_->discard(fileName);
}

void RecorderController::followQueue() {
  if (!jobs_.job || !auth_->state().isSignedIn()) return;
  const auto* queued = jobs_.job->as<kvz::MeetingJob::Queued>();
  if (!queued) return;
  const int count = static_cast<int>(uploads_->items().size());
  if (count == 0) {
    apply(kvz::MeetingJobEvent::cleared());
  } else if (count != queued->count) {
    apply(queued->failureTag ? kvz::MeetingJobEvent::uploadFailed(queued->failureTag, count, true)
                             : kvz::MeetingJobEvent::enqueued(count));
  }
}

void RecorderController::countWaitingForSignIn() {
  waitingForSignIn_ = static_cast<int>(UploadStore::pending().size());
  emit changed();
}

void RecorderController::signOut() { auth_->signOut(); }

}  // namespace welm
