/*
 * Uploads the signed-in account's pending recordings one at a time and keeps their state in
 * manifests on disk. kick() starts a runner unless one is active; drain() works through the due
 * items, uploadWithRetry() repeats failed attempts, and uploadOnce() asks the backend where to
 * resume and walks through create, store, complete and admit. Coroutines may outlive the queue, so
 * after a wait they check a QPointer and the cancel token before touching members. Saved manifests
 * and the ledger let a later attempt continue where an earlier one ended.
 */
#include "Upload/UploadQueue.h"

#include <algorithm>
#include <exception>

#include <QFuture>
#include <QLoggingCategory>
#include <QCoroFuture>

#include "KVZCore/Upload/PendingUploadPolicy.h"
#include "KVZCore/Upload/ResumePlanner.h"
#include "KVZCore/Wire/ServerRecordingLookup.h"
#include "KVZCore/Upload/UploadAttemptError.h"
#include "KVZCore/Upload/UploadErrorClassifier.h"
#include "KVZCore/Upload/UploadQueueNaming.h"
#include "API/TransportError.h"
#include "Capture/RecordingStore.h"
#include "Platform/DetachedTask.h"
#include "Platform/NetlinkPathMonitor.h"
#include "Platform/TimerSleeper.h"
#include "Platform/WorkerRun.h"
#include "Upload/StoragePutError.h"
#include "Upload/UploadStore.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcQueue, "co.quorvanelab.kvz.UploadQueue")

using kvz::PendingUploadManifest;
using kvz::ResumeAction;

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<QString> toQString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

TransportError cancelledError() {
  return TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError);
}

// What ended an attempt, reduced to what the failure rules look at.
kvz::UploadAttemptError attemptErrorOf(const std::exception_ptr& thrown) {
  // Rethrowing is the way to sort a stored exception by its type.
  try {
    std::rethrow_exception(thrown);
  } catch (const TransportError& error) {
    return error.kind() == TransportError::Kind::cancelled ? kvz::UploadAttemptError::cancelled()
                                                           : kvz::UploadAttemptError::other();
  } catch (const StoragePutError& error) {
    // The status is empty when storage gave no answer, and the failure rules get to see that.
    return kvz::UploadAttemptError::storagePut(error.httpStatus());
  } catch (const kvz::ApiError& error) {
    return kvz::UploadAttemptError::api(error.error, error.httpStatus);
  } catch (...) {
    // An undecodable reply, an encoding failure and the like: the same request may work later.
    return kvz::UploadAttemptError::other();
  }
}

}  // namespace

// State of one walk through the steps, shared by the coroutines that call each other. The manifest
// is the working copy from uploadWithRetry() and outlives the attempt, while created starts as
// false each time.
struct UploadQueue::Attempt {
  std::shared_ptr<PendingUploadManifest> manifest;
  // Set once this attempt created a recording and stored its audio; a second create is refused.
  bool created = false;
  CancelToken cancel;
};

UploadQueue::UploadQueue(APIClient& api, QObject* parent)
    : UploadQueue(api, std::make_unique<NetlinkPathMonitor>(), std::make_shared<TimerSleeper>(), parent) {}

UploadQueue::UploadQueue(APIClient& api, std::unique_ptr<NetworkPathMonitor> monitor,
                         std::shared_ptr<Sleeper> sleeper, QObject* parent)
    : QObject(parent), api_(&api), monitor_(monitor.release()), sleeper_(std::move(sleeper)) {
  // The raw pointer released above is owned through the QObject parent from here on.
  monitor_->setParent(this);
  connect(monitor_, &NetworkPathMonitor::pathUpdated, this, &UploadQueue::onPathUpdated);
  // Started after the connection is made, so that no report is missed.
  monitor_->start();
}

UploadQueue::~UploadQueue() {
  // Must be set before the cancels below: they may resume a coroutine right here, while its
  // QPointer is still valid, and gone() then tells it to leave.
  destroying_ = true;
  // Copies: cancelling may resume a pass, which must find the token where it was.
  if (runnerCancel_) CancelToken(*runnerCancel_).cancel();
  if (retryCancel_) CancelToken(*retryCancel_).cancel();
}

bool UploadQueue::gone(const QPointer<UploadQueue>& self) { return self.isNull() || self->destroying_; }

// Called after a wait and before members are used again. It is static and tests self first, so
// nothing of a deleted queue is read.
void UploadQueue::ensureLive(const QPointer<UploadQueue>& self, const CancelToken& cancel) {
  if (gone(self) || cancel.isCancelled() || self->api_.isNull()) throw cancelledError();
}

// Throws the cancelled error when the client has been deleted, so an attempt ends quietly instead
// of using a null pointer.
APIClient& UploadQueue::api() const {
  if (api_.isNull()) throw cancelledError();
  return *api_;
}

kvz::RecordingSource UploadQueue::sourceFor(const std::string& source) {
  // Any text other than "in_person" counts as online, including an unknown one.
  return source == "in_person" ? kvz::RecordingSource::in_person : kvz::RecordingSource::online;
}

kvz::MeetingType UploadQueue::meetingTypeFor(const std::optional<std::string>& meetingType) {
  if (!meetingType) return kvz::MeetingType::general;
  // A type this build does not know falls back to general, the same as a missing one.
  return kvz::fromRawValue<kvz::MeetingType>(*meetingType).value_or(kvz::MeetingType::general);
}

// Built locally, with no reply behind it, for when the steps would otherwise repeat themselves
// within one attempt.
kvz::ApiError UploadQueue::inProgressError() { return kvz::ApiError("recording_in_progress", std::nullopt, 409); }

// --- Published state ---

void UploadQueue::setItems(std::vector<PendingUploadManifest> items) {
  items_ = std::move(items);
  emit itemsChanged();
}

void UploadQueue::setUploadingFile(std::optional<std::string> fileName) {
  if (uploadingFile_ == fileName) return;
  uploadingFile_ = std::move(fileName);
  emit uploadingFileChanged();
}

void UploadQueue::setRunner(std::optional<CancelToken> runner) {
  const bool wasRunning = runnerCancel_.has_value();
  runnerCancel_ = std::move(runner);
  // Signals only a change between running and idle, not the replacement of one token by another.
  if (wasRunning != runnerCancel_.has_value()) emit runningChanged(runnerCancel_.has_value());
}

// Rebuilds the visible list from disk. With nobody signed in, it becomes empty; otherwise it holds
// the items the policy would upload for this account.
void UploadQueue::refresh() {
  const std::optional<QString> user = api_ ? api_->userId() : std::nullopt;
  std::vector<PendingUploadManifest> mine;
  if (user) {
    const std::optional<std::string> userId = user->toStdString();
    const double now = secondsSince1970();
    for (PendingUploadManifest& manifest : UploadStore::pending()) {
      if (kvz::PendingUploadPolicy::disposition(manifest, userId, now) == kvz::PendingUploadDisposition::upload) {
        mine.push_back(std::move(manifest));
      }
    }
  }
  setItems(std::move(mine));
}

// --- Runner ---

void UploadQueue::kick(std::optional<std::string> force) {
  if (destroying_) return;
  // Recorded before the running check, so a name forced during a pass is there for the rerun.
  if (force) forced_.insert(std::move(*force));
  if (runnerCancel_) {
    // At most one runner exists; this flag makes drain() go round once more instead.
    needsRerun_ = true;
    return;
  }
  const CancelToken cancel;
  // Set before the coroutine is called, because it runs at once up to its first wait and may even
  // finish there, clearing the runner again.
  setRunner(cancel);
  startDetached(runPasses(cancel), "upload passes");
}

QCoro::Task<void> UploadQueue::runPasses(CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  try {
    co_await drain(cancel);
  } catch (const std::exception& error) {
    // An escaping exception is stopped here, so that the runner is still cleared below. Otherwise
    // every later kick() would only set needsRerun_ and no pass would start.
    if (!gone(self)) qCCritical(lcQueue, "upload pass ended with an error: %s", error.what());
  }
  if (gone(self)) co_return;
  setRunner(std::nullopt);
  scheduleRetry();
}

QCoro::Task<void> UploadQueue::drain(CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  while (true) {
    // Cleared at the start of a round, so a kick during the round is still seen at its end.
    needsRerun_ = false;
    if (api_.isNull()) co_return;
    co_await api_->tokenLoaded();
    if (gone(self) || api_.isNull() || cancel.isCancelled()) co_return;
    const std::optional<QString> user = api_->userId();
    // Without a token or a user nothing can be sent; the pass ends with the list brought up to
    // date.
    if (!api_->token() || !user) {
      refresh();
      co_return;
    }
    const std::optional<std::string> userId = user->toStdString();
    const double now = secondsSince1970();

    // Other accounts' items older than the maximum age go quietly.
    for (const PendingUploadManifest& expired : kvz::UploadQueuePlan::expired(UploadStore::pending(), userId, now)) {
      // A file name without a local id has no ledger entry to forget; only its files are removed.
      if (const auto localId = kvz::UploadQueueNaming::localId(expired.fileName)) UploadStore::forget(*localId);
      UploadStore::remove(expired.fileName);
    }
    refresh();

    // Read from disk again, so the items removed above are no longer among them.
    const auto due = kvz::UploadQueuePlan::due(UploadStore::pending(), forced_, userId, now);
    for (const PendingUploadManifest& item : due) {
      if (cancel.isCancelled()) co_return;
      setUploadingFile(item.fileName);
      if (onUploadStarted_) onUploadStarted_(item);
      const UploadItemResult result = co_await uploadWithRetry(item, cancel);
      // Tested before handleResult(), which uses members.
      if (gone(self)) co_return;
      handleResult(item, result);
      if (result.kind() == UploadItemResult::Kind::cancelled) co_return;
      // A retryable failure (after its attempts) means the backend or the network is in trouble;
      // the rest waits for a later pass.
      if (result.kind() == UploadItemResult::Kind::failed &&
          result.failure()->failure.kind() == kvz::UploadFailure::Kind::retryable) {
        // Leaves only this round: a kick that came in meanwhile still starts another one below.
        break;
      }
    }
    if (!needsRerun_ || cancel.isCancelled()) co_return;
  }
}

// Makes up to kAttemptsPerItem attempts and answers with a result instead of an exception. A
// cancellation or a failure that is not retryable ends the loop early.
QCoro::Task<UploadItemResult> UploadQueue::uploadWithRetry(PendingUploadManifest item, CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  // One working copy for all attempts: what one attempt stored (an id, the upload mark) the next
  // one sees.
  const auto working = std::make_shared<PendingUploadManifest>(std::move(item));
  for (int attempt = 1; attempt <= kAttemptsPerItem; ++attempt) {
    // co_await is not allowed inside a catch block, so the exception is carried out of it and
    // dealt with below.
    std::exception_ptr thrown;
    try {
      std::string recordingId = co_await uploadOnce(working, cancel);
      co_return UploadItemResult::admitted(std::move(recordingId));
    } catch (...) {
      thrown = std::current_exception();
    }
    if (gone(self)) co_return UploadItemResult::cancelled();
    const auto failed = kvz::UploadErrorClassifier::classifyAttempt(attemptErrorOf(thrown), cancel.isCancelled());
    // No classification means that the attempt was cancelled, which is not recorded as a failure.
    if (!failed) co_return UploadItemResult::cancelled();
    if (failed->failure.kind() != kvz::UploadFailure::Kind::retryable || attempt == kAttemptsPerItem) {
      co_return UploadItemResult::failed(failed->failure, failed->message);
    }
    // The local reference keeps the sleeper alive if the queue is destroyed during the pause.
    const std::shared_ptr<Sleeper> sleeper = sleeper_;
    // Grows with the attempt number: 2 s after the first, 4 s after the second, if another one
    // follows.
    const std::chrono::milliseconds pause = std::chrono::seconds(2 * attempt);
    // False means that the token ended the sleep.
    const bool slept = co_await sleeper->sleep(pause, cancel);
    if (gone(self) || !slept) co_return UploadItemResult::cancelled();
  }
  co_return UploadItemResult::cancelled();  // not reached: the last attempt returns above
}

void UploadQueue::handleResult(const PendingUploadManifest& item, const UploadItemResult& result) {
  setUploadingFile(std::nullopt);
  // Forcing an item is good for one try, whatever its result; a further try needs another kick()
  // with its name.
  forced_.erase(item.fileName);
  switch (result.kind()) {
    case UploadItemResult::Kind::admitted:
      if (onAdmitted_) onAdmitted_(item, *result.recordingId());
      break;
    case UploadItemResult::Kind::failed: {
      const UploadItemResult::Failed& failed = *result.failure();
      // The attempts saved a recording id and the upload mark to disk since item was read. Writing
      // item back would lose them, so it only serves when no manifest can be read.
      PendingUploadManifest written = UploadStore::manifest(item.fileName).value_or(item);
      written.lastFailure = std::string(failed.failure.code());
      // A failed write is not fatal: the next pass tries the item again from what is on disk.
      UploadStore::save(written);
      qCCritical(lcQueue, "upload failed %s: %s", item.fileName.c_str(), failed.message.c_str());
      if (onFailed_) onFailed_(written, failed.failure, failed.message);
      break;
    }
    case UploadItemResult::Kind::cancelled:
      break;
  }
  refresh();
}

void UploadQueue::scheduleRetry() {
  // One timer at a time is enough. While offline none is started, because onPathUpdated() kicks
  // when the network returns.
  if (destroying_ || retryCancel_ || !wasOnline_) return;
  const bool anyWaits = std::any_of(items_.begin(), items_.end(), [](const PendingUploadManifest& manifest) {
    return kvz::PendingUploadPolicy::waitsForRetry(manifest.lastFailure);
  });
  if (!anyWaits) return;
  const CancelToken cancel;
  // Stored before the coroutine is called, since that may run to its end at once and reset the
  // value.
  retryCancel_ = cancel;
  startDetached(retryAfterInterval(cancel), "upload retry timer");
}

QCoro::Task<void> UploadQueue::retryAfterInterval(CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  const std::shared_ptr<Sleeper> sleeper = sleeper_;
  co_await sleeper->sleep(kRetryInterval, cancel);
  // A cancelled timer leaves retryCancel_ alone: stop() has already reset it, and it may by now
  // belong to a newer timer.
  if (gone(self) || cancel.isCancelled()) co_return;
  // Reset before the kick, or scheduleRetry() at the end of that pass would find a timer in place
  // and start none.
  retryCancel_.reset();
  kick();
}

void UploadQueue::onPathUpdated(bool satisfied) {
  // Only a change from unusable to usable kicks; the first report after start never does.
  if (satisfied && !wasOnline_) kick();
  wasOnline_ = satisfied;
}

void UploadQueue::stop() {
  // Cancels through a copy, as the destructor does. The runner's token stays in place; runPasses()
  // clears it when it has wound down.
  if (runnerCancel_) CancelToken(*runnerCancel_).cancel();
  if (retryCancel_) CancelToken(*retryCancel_).cancel();
  // Must be reset here, because a cancelled retryAfterInterval() returns without doing so.
  retryCancel_.reset();
  forced_.clear();
  // Only the list in memory is emptied; the recordings stay on disk for a later pass.
  setItems({});
}

void UploadQueue::discard(std::string fileName) {
  // The item being uploaded cannot be discarded: its file is in use, and the request is ignored.
  if (uploadingFile_ == fileName) return;
  const std::optional<std::string> localId = kvz::UploadQueueNaming::localId(fileName);
  if (localId) UploadStore::forget(*localId);
  UploadStore::remove(fileName);
  forced_.erase(fileName);
  // Queued, so itemsChanged is emitted from the event loop and not while the caller is still
  // inside discard().
  QMetaObject::invokeMethod(this, &UploadQueue::refresh, Qt::QueuedConnection);
  startDetached(releaseDiscardedSession(std::move(fileName), localId), "discarded upload's session");
}

QCoro::Task<void> UploadQueue::releaseDiscardedSession(std::string fileName, std::optional<std::string> localId) {
  const QPointer<UploadQueue> self(this);
  // As large as the recording: deleted off the event loop's thread.
  QFuture<void> released = runOnWorker([localId] {
    if (localId) RecordingStore::release(*localId);
  });
  co_await qCoro(released).waitForFinished();
  // The signal follows the deletion, and is sent even if the name held no local id and nothing was
  // released.
  if (!self) co_return;
  emit discarded(QString::fromStdString(fileName));
}

// --- One attempt ---

QCoro::Task<std::string> UploadQueue::uploadOnce(std::shared_ptr<PendingUploadManifest> working,
                                                 CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  // The backend already has it: no request at all.
  if (const auto localId = kvz::UploadQueueNaming::localId(working->fileName)) {
    // A ledger entry means that an earlier run was admitted but may not have finished deleting, so
    // admit() repeats just the local clean-up.
    if (auto recordingId = UploadStore::ledger().recordingId(*localId)) {
      co_return co_await admit(working->fileName, std::move(*recordingId));
    }
  }
  // A new Attempt each time, so the limit of one create applies per attempt and not to all retries
  // together.
  const auto attempt = std::make_shared<Attempt>(Attempt{working, false, cancel});
  const ResumeAction action = co_await resumeAction(*working, cancel);
  ensureLive(self, cancel);
  co_return co_await perform(action, attempt);
}

// Decides the next step from the saved manifest and the backend's status. The manifest is a copy,
// so a mark picked up from disk affects this decision alone.
QCoro::Task<ResumeAction> UploadQueue::resumeAction(PendingUploadManifest manifest, CancelToken cancel) {
  const QPointer<UploadQueue> self(this);
  // The file on disk may know more (an earlier attempt stored the audio); it never knows less.
  if (const auto onDisk = UploadStore::manifest(manifest.fileName)) {
    // The mark counts only for the same recording id; one left by another recording says nothing
    // about this one's audio.
    if (onDisk->recordingId == manifest.recordingId && onDisk->uploadDone) manifest.uploadDone = true;
  }
  if (!manifest.recordingId) co_return ResumeAction::createNew;

  std::optional<kvz::RecordingStatus> status;
  try {
    const QString recordingId = QString::fromStdString(*manifest.recordingId);
    const kvz::RecordingStatusView view = co_await api().recordingStatus(recordingId, cancel);
    status = view.status;
  } catch (const kvz::ApiError& error) {
    // A 404 leaves status empty and leads to a new recording below; other errors go to the retry
    // logic.
    if (error.httpStatus != 404) throw;
  }
  ensureLive(self, cancel);
  if (!status) co_return ResumeAction::createNew;
  co_return kvz::ResumePlanner::plan(manifest, kvz::ServerRecordingLookup::status(*status));
}

QCoro::Task<std::string> UploadQueue::perform(ResumeAction action, std::shared_ptr<Attempt> attempt) {
  const PendingUploadManifest& manifest = *attempt->manifest;
  // Every step but create needs the recording id; without one, create.
  if (!manifest.recordingId) co_return co_await create(attempt);
  switch (action) {
    case ResumeAction::createNew: co_return co_await create(attempt);
    case ResumeAction::uploadThenComplete: co_return co_await uploadThenComplete(attempt);
    case ResumeAction::complete: co_return co_await complete(attempt);
    // The backend needs nothing more, so only the local bookkeeping and deletion remain.
    case ResumeAction::adopt: co_return co_await admit(manifest.fileName, *manifest.recordingId);
  }
  co_return co_await create(attempt);
}

QCoro::Task<std::string> UploadQueue::create(std::shared_ptr<Attempt> attempt) {
  const QPointer<UploadQueue> self(this);
  // Stops a circle: create, complete, a refusal, a new plan that says create again. One attempt
  // could otherwise upload the audio over and over.
  if (attempt->created) throw inProgressError();
  PendingUploadManifest& manifest = *attempt->manifest;
  // Arguments as named values: GCC 12 may destroy temporaries inside a co_await expression twice.
  const std::optional<QString> context = toQString(manifest.context);
  const std::optional<QString> capture = QString::fromLatin1(kCapture);
  const std::optional<QString> meetingMeta = toQString(manifest.meetingMeta);
  const kvz::CreateRecordingResponse created =
      co_await api().createRecording(sourceFor(manifest.source), meetingTypeFor(manifest.meetingType), context,
                                     capture, meetingMeta, attempt->cancel);
  ensureLive(self, attempt->cancel);
  // Saved before the transfer, so an interrupted upload resumes under this id instead of creating
  // a second recording. The mark is cleared because the new recording has no audio yet.
  manifest.recordingId = created.recordingId;
  manifest.uploadDone = false;
  UploadStore::save(manifest);

  const QString uploadURL = QString::fromStdString(created.uploadUrl);
  co_await putToStorage(manifest.fileName, uploadURL, attempt->cancel);
  ensureLive(self, attempt->cancel);
  // Set and saved only after storage accepted the file, so a failure in complete() does not lose
  // that knowledge.
  manifest.uploadDone = true;
  UploadStore::save(manifest);
  attempt->created = true;
  co_return co_await complete(attempt);
}

// Resumes a recording that exists on the backend but lacks its audio: asks for an upload address
// for the known id, stores the file and completes.
QCoro::Task<std::string> UploadQueue::uploadThenComplete(std::shared_ptr<Attempt> attempt) {
  const QPointer<UploadQueue> self(this);
  PendingUploadManifest& manifest = *attempt->manifest;
  std::optional<QString> uploadURL;
  // Holds the refusal outside the catch block, since the reactions to it have to co_await.
  std::optional<kvz::ApiError> refused;
  try {
    const QString recordingId = QString::fromStdString(*manifest.recordingId);
    uploadURL = co_await api().uploadURL(recordingId, attempt->cancel);
  } catch (const kvz::ApiError& error) {
    refused = error;
  }
  ensureLive(self, attempt->cancel);
  if (refused) {
    // The backend no longer knows the recording: start over.
    if (refused->httpStatus == 404) co_return co_await create(attempt);
    if (refused->error == "invalid_state") {
      const ResumeAction next = co_await resumeAction(manifest, attempt->cancel);
      ensureLive(self, attempt->cancel);
      // The backend refused the upload address, yet the plan says upload again. Throwing leaves
      // the repeat to uploadWithRetry() instead of looping here.
      if (next == ResumeAction::uploadThenComplete) throw inProgressError();
      co_return co_await perform(next, attempt);
    }
    throw *refused;
  }

  // The address is set here, because every refusal has returned or thrown above.
  co_await putToStorage(manifest.fileName, *uploadURL, attempt->cancel);
  ensureLive(self, attempt->cancel);
  manifest.uploadDone = true;
  UploadStore::save(manifest);
  co_return co_await complete(attempt);
}

QCoro::Task<std::string> UploadQueue::complete(std::shared_ptr<Attempt> attempt) {
  const QPointer<UploadQueue> self(this);
  PendingUploadManifest& manifest = *attempt->manifest;
  if (!manifest.recordingId) throw inProgressError();
  // A copy, since the id is needed after waits and the manifest is shared.
  const std::string recordingId = *manifest.recordingId;
  std::optional<kvz::ApiError> refused;
  try {
    const QString id = QString::fromStdString(recordingId);
    co_await api().completeRecording(id, manifest.durationMin, manifest.capturedMin, manifest.lostSegments.value_or(0),
                                     attempt->cancel);
  } catch (const kvz::ApiError& error) {
    refused = error;
  }
  ensureLive(self, attempt->cancel);
  if (refused) {
    // Only invalid_state calls for a new look at the status; any other refusal ends the attempt.
    if (refused->error != "invalid_state") throw *refused;
    const ResumeAction next = co_await resumeAction(manifest, attempt->cancel);
    ensureLive(self, attempt->cancel);
    // Either step would lead straight back to this one, so the attempt ends. What remains is
    // adopting the recording or creating a new one.
    if (next == ResumeAction::uploadThenComplete || next == ResumeAction::complete) throw inProgressError();
    co_return co_await perform(next, attempt);
  }
  co_return co_await admit(manifest.fileName, recordingId);
}

QCoro::Task<void> UploadQueue::putToStorage(std::string fileName, QString uploadURL, CancelToken cancel) {
  const std::optional<std::filesystem::path> file = UploadStore::audioFile(fileName);
  // Missing audio is reported like an upload without an answer, with no status.
  if (!file) throw StoragePutError();
  const QPointer<UploadQueue> self(this);
  StoragePut::Options options;
  options.timeout = storageTimeout_;
  // Captures the QPointer rather than this, as a progress report may arrive when the queue is
  // going away.
  options.progress = [self](double fraction) {
    if (!gone(self) && self->onUploadProgress_) self->onUploadProgress_(fraction);
  };
  co_await StoragePut::put(*file, std::move(uploadURL), std::move(options), std::move(cancel));
}

QCoro::Task<std::string> UploadQueue::admit(std::string fileName, std::string recordingId) {
  const std::optional<std::string> localId = kvz::UploadQueueNaming::localId(fileName);
  // Recorded before anything is deleted: if the program ends halfway, the next attempt finds the
  // entry and finishes the deletion without uploading again.
  if (localId) UploadStore::markAdmitted(*localId, recordingId);
  // Only now may the recording's session go: the backend has it. The session and the local copy
  // are deleted side by side; each can be as large as the recording.
  QFuture<void> released = runOnWorker([localId] {
    if (localId) RecordingStore::release(*localId);
  });
  QFuture<void> removed = runOnWorker([fileName] { UploadStore::remove(fileName); });
  // Both jobs are already running, so waiting for one after the other takes only as long as the
  // slower one. Nothing after the waits uses the queue's members.
  co_await qCoro(released).waitForFinished();
  co_await qCoro(removed).waitForFinished();
  qCInfo(lcQueue, "admitted %s as %s", fileName.c_str(), recordingId.c_str());
  co_return recordingId;
}

}  // namespace welm
