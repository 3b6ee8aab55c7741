#pragma once
// Uploads the pending recordings of the upload store to the backend, one at a time, in passes.
// A pass runs on request (kick), after sign-in, when the network comes back and every 60 seconds
// while something waits for a retry. It takes the signed-in account's due items (forced ones
// first, then oldest first), tries each up to three times (2 s and 4 s apart while the failure is
// retryable), records a failure's code on the item, and releases a recording's session folder
// once the backend has admitted it.
//
// One attempt at one item: bring the recording from wherever an earlier attempt, an earlier run
// or the backend left it to the point where the backend has accepted it (create, storage PUT,
// complete, resumed from the backend's own view), then clean up locally.
//
// Threads: main thread only; the queue takes no lock. Every callback is called on the main
// thread. Passes are coroutines over the shared APIClient; every wait goes through the Sleeper.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "KVZCore/Upload/PendingUploadManifest.h"
#include "KVZCore/Upload/ResumeAction.h"
#include "KVZCore/Upload/UploadFailure.h"
#include "KVZCore/Upload/UploadQueuePlan.h"
#include "API/APIClient.h"
#include "Platform/CancelToken.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/Sleeper.h"
#include "Upload/StoragePut.h"
#include "Upload/UploadItemResult.h"

namespace welm {

class UploadQueue : public QObject {
  Q_OBJECT
 public:
  using AdmittedHandler = std::function<void(const kvz::PendingUploadManifest& item, const std::string& recordingId)>;
  using FailedHandler = std::function<void(const kvz::PendingUploadManifest& written, const kvz::UploadFailure& failure,
                                           const std::string& message)>;
  using StartedHandler = std::function<void(const kvz::PendingUploadManifest& item)>;
  using ProgressHandler = std::function<void(double fraction)>;

  static constexpr std::chrono::seconds kRetryInterval{60};
  static constexpr int kAttemptsPerItem = 3;
  // The capture kind sent with every new recording.
  static constexpr const char* kCapture = "mac_dual";

  // The application's queue: a netlink path monitor and real timers. `api` must outlive it.
  explicit UploadQueue(APIClient& api, QObject* parent = nullptr);
  // Takes ownership of `monitor` and starts it.
  UploadQueue(APIClient& api, std::unique_ptr<NetworkPathMonitor> monitor, std::shared_ptr<Sleeper> sleeper,
              QObject* parent = nullptr);
  // Cancels what still runs; suspended passes end at their next step without touching the queue.
  ~UploadQueue() override;

  // The current account's pending items as the last refresh found them.
  const std::vector<kvz::PendingUploadManifest>& items() const { return items_; }
  // The "fileName" of the item being uploaded now.
  const std::optional<std::string>& uploadingFile() const { return uploadingFile_; }
  // Whether passes are running (from a kick until the runner's body ends).
  bool isRunning() const { return runnerCancel_.has_value(); }
  bool isRetryArmed() const { return retryCancel_.has_value(); }

  void setOnAdmitted(AdmittedHandler handler) { onAdmitted_ = std::move(handler); }
  void setOnFailed(FailedHandler handler) { onFailed_ = std::move(handler); }
  void setOnUploadStarted(StartedHandler handler) { onUploadStarted_ = std::move(handler); }
  void setOnUploadProgress(ProgressHandler handler) { onUploadProgress_ = std::move(handler); }

  // The idle timeout of storage uploads (tests shorten it).
  void setStorageTimeout(std::chrono::milliseconds timeout) { storageTimeout_ = timeout; }

  // Republishes `items`: the listed items the signed-in account may upload; empty when nobody is.
  void refresh();
  // Asks for a pass; a given "fileName" is forced (due whatever its last failure). Kicks that
  // arrive while passes run fold into one further pass.
  void kick(std::optional<std::string> force = std::nullopt);
  // Cancels the passes (a running transfer is aborted at once) and the retry timer, forgets the
  // forced names and empties `items`.
  void stop();
  // The user drops one pending upload (after confirming it); the item being uploaded cannot be
  // dropped. The upload's copy and manifest go at once; its recording session, which nothing else
  // holds any more, goes on a worker, and `discarded` follows.
  void discard(std::string fileName);

  // One attempt at one item; `working` is updated in place (recording id, upload mark) and saved
  // after each change. Returns the backend's recording id once the backend has the recording and
  // the local files are cleaned up; throws the step's error otherwise.
  QCoro::Task<std::string> uploadOnce(std::shared_ptr<kvz::PendingUploadManifest> working, CancelToken cancel = {});

  // What an attempt does first, from the backend's view of the manifest's recording; the manifest
  // on disk may raise "uploadDone". Throws the status call's errors other than 404.
  QCoro::Task<kvz::ResumeAction> resumeAction(kvz::PendingUploadManifest manifest, CancelToken cancel = {});

  // The create call's source and meeting type for a manifest's texts.
  static kvz::RecordingSource sourceFor(const std::string& source);
  static kvz::MeetingType meetingTypeFor(const std::optional<std::string>& meetingType);

  // The error an attempt throws instead of creating a second recording: code
  // "recording_in_progress", status 409 (retryable).
  static kvz::ApiError inProgressError();

 signals:
  void itemsChanged();
  void uploadingFileChanged();
  // A discarded upload's files are all gone.
  void discarded(const QString& fileName);
  void runningChanged(bool running);

 private:
  struct Attempt;

  // True when a coroutine that resumed must leave the queue alone.
  static bool gone(const QPointer<UploadQueue>& self);
  QCoro::Task<void> releaseDiscardedSession(std::string fileName, std::optional<std::string> localId);
  // After an await inside an attempt: throws TransportError "cancelled" when the queue is gone or
  // the pass was cancelled.
  static void ensureLive(const QPointer<UploadQueue>& self, const CancelToken& cancel);
  APIClient& api() const;

  void onPathUpdated(bool satisfied);
  QCoro::Task<void> runPasses(CancelToken cancel);
  QCoro::Task<void> drain(CancelToken cancel);
  QCoro::Task<UploadItemResult> uploadWithRetry(kvz::PendingUploadManifest item, CancelToken cancel);
  void handleResult(const kvz::PendingUploadManifest& item, const UploadItemResult& result);
  void scheduleRetry();
  QCoro::Task<void> retryAfterInterval(CancelToken cancel);

  QCoro::Task<std::string> perform(kvz::ResumeAction action, std::shared_ptr<Attempt> attempt);
  QCoro::Task<std::string> create(std::shared_ptr<Attempt> attempt);
  QCoro::Task<std::string> uploadThenComplete(std::shared_ptr<Attempt> attempt);
  QCoro::Task<std::string> complete(std::shared_ptr<Attempt> attempt);
  QCoro::Task<void> putToStorage(std::string fileName, QString uploadURL, CancelToken cancel);
  // The backend has the recording: marks the ledger, then deletes the session folder and the local
  // copy. Deleting a long recording's files takes a while, so that runs on workers; nothing here
  // touches the queue.
  static QCoro::Task<std::string> admit(std::string fileName, std::string recordingId);

  void setItems(std::vector<kvz::PendingUploadManifest> items);
  void setUploadingFile(std::optional<std::string> fileName);
  void setRunner(std::optional<CancelToken> runner);

  QPointer<APIClient> api_;
  NetworkPathMonitor* monitor_ = nullptr;
  std::shared_ptr<Sleeper> sleeper_;

  std::vector<kvz::PendingUploadManifest> items_;
  std::optional<std::string> uploadingFile_;
  AdmittedHandler onAdmitted_;
  FailedHandler onFailed_;
  StartedHandler onUploadStarted_;
  ProgressHandler onUploadProgress_;

  // Present while a runner exists; cancelling it is how stop() ends the passes.
  std::optional<CancelToken> runnerCancel_;
  bool needsRerun_ = false;
  kvz::UploadQueuePlan::ForcedNames forced_;
  bool wasOnline_ = true;
  std::optional<CancelToken> retryCancel_;
  // Set first thing in the destructor: passes that resume while it runs must not touch the queue.
  bool destroying_ = false;
  std::chrono::milliseconds storageTimeout_ = StoragePut::kDefaultTimeout;
};

}  // namespace welm
