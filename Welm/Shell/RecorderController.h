#pragma once
// The hub of the application: owns every long-lived controller, wires their callbacks, runs the
// launch bootstrap once, starts and stops recordings behind the onboarding and sign-in gates,
// recovers interrupted sessions, hands finished recordings to the upload sink and keeps the
// popover's live state (flash message, levels, elapsed time, meeting job).
//
// Threads: main thread only. Engine start and stop, session scans and recovery run on workers and
// are awaited; the recording's phases are kept by a RecordingTracker (the rules of
// kvz::RecordingLifecycle), so while a start or stop is in flight, further ones do nothing. Every
// change of the hub or of a forwarded controller emits changed().
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Capture/CaptureEngine.h"
#include "KVZCore/Detection/DetectorPrompt.h"
#include "KVZCore/Menu/MeetingJobMachine.h"
#include "KVZCore/Menu/MenuInputs.h"
#include "KVZCore/Menu/MenuModel.h"
#include "KVZCore/Recording/FinishedRecording.h"
#include "Platform/CancelToken.h"
#include "Shell/RecorderParts.h"
#include "Upload/QueueingRecordingSink.h"
#include "Upload/UploadStore.h"

namespace welm {

class RecorderController final : public QObject {
  Q_OBJECT

 public:
  static constexpr double kFlashSeconds = 12;
  static constexpr int kBitRatePerChannel = 80000;
  static constexpr int kTickerMilliseconds = 500;

  // The capture options of every recording the hub starts.
  static CaptureEngine::Options captureOptions();

  explicit RecorderController(RecorderParts parts, QObject* parent = nullptr);
  // Shuts down as quit does: a running engine is dropped (its session stays for recovery), the
  // sink finishes an enqueue in progress, the upload queue stops.
  ~RecorderController() override;

  // Published state. Recording lasts until the stop ended (also while it stops).
  bool isRecording() const { return phase() == Phase::recording || phase() == Phase::stopping; }
  // A start or a stop runs on a worker.
  bool isStarting() const { return phase() == Phase::starting; }
  bool isStopping() const { return phase() == Phase::stopping; }
  // The recording's phases, from the start request to the upload store's answer.
  RecordingTracker& recording() const { return *tracker_; }
  double elapsed() const { return elapsed_; }
  float micLevel() const { return micLevel_; }
  float systemLevel() const { return systemLevel_; }
  const std::optional<kvz::FinishedRecording>& lastRecording() const { return lastRecording_; }
  const std::optional<std::filesystem::path>& lastRecordingURL() const { return lastRecordingURL_; }
  int recoveredCount() const { return recoveredCount_; }
  const std::optional<QString>& flashMessage() const { return flashMessage_; }
  const kvz::MeetingJobMachine& jobs() const { return jobs_; }
  // The engine's far-side failure text of the current (or last) recording.
  const std::optional<std::string>& systemAudioError() const { return systemAudioError_; }
  bool isBootstrapped() const { return bootstrapped_; }

  // The controllers, for the popover, the settings window and the onboarding window.
  APIClient& api() const { return *api_; }
  AuthController& auth() const { return *auth_; }
  UploadQueue& uploads() const { return *uploads_; }
  NoteWatcher& notes() const { return *notes_; }
  DetectionService& detection() const { return *detection_; }
  PermissionsController& permissions() const { return *permissions_; }
  OnboardingPresenter& onboarding() const { return *onboarding_; }
  MeetNamesController& meetNames() const { return *meetNames_; }
  SignInWindowController& signInWindow() const { return *signInWindow_; }
  NoteOpener& noteRouter() const { return *noteRouter_; }
  RecordingCaptions& captions() const { return *captions_; }
  // Null where live captions do not run.
  LiveCaptionController* liveCaptions() const { return parts_.liveCaptions; }
  UpdateController& updates() const { return *updates_; }
  LaunchAtLogin& launchAtLogin() const { return *launchAtLogin_; }
  NotificationCenter& notificationCenter() const { return *notificationCenter_; }

  // The one launch sequence; the first call starts it, later calls do nothing.
  void bootstrap();
  // Starts the bootstrap once the event loop runs.
  void bootstrapWhenLoopRuns();

  // Recording control (record button, notification responses, the sign-in window's start).
  void startRecording();
  void stopRecording();
  // Finishes interrupted sessions and hands them to the sink; once per bootstrap.
  QCoro::Task<void> recoverInterrupted();
  // The sink's outcome for one delivered recording.
  void handleEnqueueResult(const UploadStore::EnqueueResult& result);
  // The engine's levels; dropped when no recording runs.
  void handleLevels(float mic, float system);

  // The popover's transient message; a newer one replaces an older one and gets its full time. A
  // time that is not positive and finite clears at the next turn.
  void flash(const QString& text, double seconds);
  void dismissFlash();
  // A meeting prompt as a notification, only while notifications are granted.
  void postPromptNotification(const kvz::DetectorPrompt& prompt);
  // The quit item: at once when idle, else the question; ignored while the question is open or the
  // application quits. During a start it asks once the start settled; during a stop or a delivery
  // it quits once the recording reached the upload store.
  void confirmQuit();
  // The quit sequence's first step: no recording starts or stops from now on, a stop in progress
  // gives up its join and recovery ends (their sessions stay on disk for the next start), and
  // `then` runs once the recording settled (at once when it is).
  void settleForQuit(std::function<void()> then);
  // Stops the work for good: a running engine is dropped (its session stays on disk for the next
  // start's recovery), the sink finishes an enqueue in progress, the upload queue stops (pending
  // uploads stay), notifications are withdrawn; nothing reaches the hub afterwards. Later calls do
  // nothing. The quit sequence calls it once the recording settled and hand-overs are refused
  // (the quit item only asks for that sequence), and so does the destructor.
  void shutDown();

  kvz::MenuModel menuModel() const;
  kvz::MenuInputs menuInputs() const;
  QString elapsedText() const;
  // The menu's caption item: hides a shown panel, else shows it (captions start while recording).
  void toggleCaptionPanel();
  void revealLastRecording();
  // The popover's dismissal or opening of a finished job.
  void acknowledgeJob();
  // A click on one of our notifications (prompt start or stop, or a note).
  void routeNotificationResponse(const QString& category, const QVariantMap& userInfo);

  // Actions handed to windows; each holds the hub weakly.
  std::function<void()> startAction();
  std::function<void()> signInAction();
  // The popover's retry: an upload pass at once, then the pending list read again.
  void retryUploads();
  // The upload tab's delete (once the user confirmed): the pending upload, its copy and its
  // recording session go, and the popover stops offering what went with them. The upload in
  // progress is never deleted.
  void discardUpload(const std::string& fileName);
  // What failed to load may load now (the popover or the window came up, the backend answers
  // again): the recent notes after a failed load, the account view when it is missing.
  void reloadWhatFailed();
  // The settings window's sign-out.
  void signOut();

 signals:
  void changed();
  void bootstrapFinished();
  // One delivered recording's outcome was handled.
  void enqueueHandled(const QString& recordingId, bool failed);

 private:
  using Phase = RecordingTracker::Phase;
  using Event = RecordingTracker::Event;
  struct StartOutcome;
  struct StopOutcome;

  Phase phase() const { return tracker_->phase(); }
  static bool alive(const QPointer<RecorderController>& self);
  void bind();
  void forwardChanges(QObject* controller, const char* signal);
  // Counts the pending recordings on disk as waiting for a sign-in.
  void countWaitingForSignIn();
  // After a delete, a queued job follows the queue's list: its count, and no job once nothing is
  // left.
  void followQueue();
  void apply(const kvz::MeetingJobEvent& event);
  QCoro::Task<void> runBootstrap();
  QCoro::Task<void> startEngine(std::shared_ptr<RecordingEngine> engine, std::string sessionID);
  QCoro::Task<void> stopEngine(std::shared_ptr<RecordingEngine> engine);
  QCoro::Task<void> clearFlashAfter(std::chrono::milliseconds wait, CancelToken cancel);
  // Forgets the last recording's file once it is gone (released after its upload), so the popover
  // stops offering it; the check runs on a worker.
  QCoro::Task<void> forgetLastRecordingIfGone();
  // Takes the meeting prompts of these identifiers off the screen and forgets them.
  void withdrawPrompts(QStringList& identifiers);
  RecordingEngine::Callbacks engineCallbacks();
  void handleWarning(const std::string& text);
  // Hands a finished recording to the sink, whose delivery the tracker counted; false when the
  // sink is gone (shut down).
  bool deliver(const kvz::FinishedRecording& recording);
  void onEnqueueResult(const kvz::FinishedRecording& recording, const UploadStore::EnqueueResult& result);
  // Applies a recording event and tells the sign-in window whether a recording runs.
  void handle(Event event);
  void tick();
  void quit();
  void quitWhenSettled();

  // First, so that it outlives the parts: a controller that calls back while it is destroyed finds
  // the hub closed.
  std::shared_ptr<RecordingTracker> tracker_;
  RecorderParts parts_;
  // Shortcuts into parts_.
  APIClient* api_;
  NotificationCenter* notificationCenter_;
  AuthController* auth_;
  UploadQueue* uploads_;
  NoteWatcher* notes_;
  DetectionService* detection_;
  PermissionsController* permissions_;
  OnboardingPresenter* onboarding_;
  MeetNamesController* meetNames_;
  SignInWindowController* signInWindow_;
  NoteOpener* noteRouter_;
  RecordingCaptions* captions_;
  UpdateController* updates_;
  LaunchAtLogin* launchAtLogin_;

  double elapsed_ = 0;
  float micLevel_ = 0;
  float systemLevel_ = 0;
  std::optional<kvz::FinishedRecording> lastRecording_;
  std::optional<std::filesystem::path> lastRecordingURL_;
  // Meeting prompts posted and not yet withdrawn: "start recording?" and "stop recording?".
  QStringList startPrompts_;
  QStringList stopPrompts_;
  int recoveredCount_ = 0;
  // Recordings that wait for a sign-in; counted while nobody is signed in, shown by the popover.
  int waitingForSignIn_ = 0;
  std::optional<QString> flashMessage_;
  kvz::MeetingJobMachine jobs_;

  std::shared_ptr<RecordingEngine> engine_;  // while recording and stopping
  QTimer ticker_;
  std::optional<CancelToken> flashCancel_;
  std::uint64_t flashSerial_ = 0;
  std::unique_ptr<QueueingRecordingSink> sink_;
  std::chrono::steady_clock::time_point micLastHeard_;
  std::chrono::steady_clock::time_point systemLastHeard_;
  std::optional<std::string> systemAudioError_;

  bool bootstrapStarted_ = false;
  bool bootstrapped_ = false;
  std::stop_source recoverCancel_;
  CancelToken lifetime_;
};

}  // namespace welm
