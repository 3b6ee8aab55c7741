#pragma once
// The application's owner of live cleanup: takes finished caption lines from the live caption
// controller, decides every few seconds whether to send a chunk (the send rule of
// kvz::LiveCleanupPolicy), runs the session's runner and publishes the cleaned panel view.
// Chunks are scheduled only while a recording runs, captions are on and the panel is open; the
// final flush at the end of a recording does not need the panel.
//
// Main thread only. Runner calls are awaited on main-thread tasks; only the current runner's
// results change the controller, so a chunk or flush that finishes after reset() (a new recording
// started meanwhile) is ignored.
//
// Logs only sequence numbers, statuses, the session id's first 8 characters and the locale;
// caption lines, paragraphs and summaries are never logged.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "API/APIClient.h"
#include "Captions/LiveCleanupSink.h"
#include "Captions/LiveCleanupOnDevice.h"
#include "Captions/LiveCleanupSender.h"
#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Captions/LiveCleanupOutcome.h"
#include "KVZCore/Captions/LiveCleanupRunner.h"

namespace welm {

class LiveCleanupController final : public QObject, public LiveCleanupSink {
  Q_OBJECT

 public:
  struct Options {
    // Seconds on a monotonic clock; the steady clock when empty.
    std::function<double()> now;
    std::chrono::milliseconds checkInterval = std::chrono::seconds(5);
    // The on-device fallback handed to every runner; the platform's cleaner when empty.
    std::shared_ptr<LiveCleanupOnDevice> onDevice;
  };

  explicit LiveCleanupController(APIClient* api, QObject* parent = nullptr);
  LiveCleanupController(APIClient* api, Options options, QObject* parent = nullptr);
  ~LiveCleanupController() override;

  const kvz::CleanedPanelView& view() const { return view_; }
  // A session runs and has not been finished by its flush.
  bool isActive() const { return isActive_; }
  // The periodic check is running.
  bool isChecking() const { return timer_.isActive(); }
  bool isRecording() const { return isRecording_; }
  const std::shared_ptr<kvz::LiveCleanupRunner>& runner() const { return runner_; }
  // The on-device fallback handed to every runner.
  const std::shared_ptr<LiveCleanupOnDevice>& onDevice() const { return options_.onDevice; }

  // LiveCleanupSink
  void setRecording(bool isRecording) override { isRecording_ = isRecording; }
  void setCaptionsEnabled(bool enabled) override { captionsEnabled_ = enabled; }
  void setPanelOpen(bool open) override { panelOpen_ = open; }
  void startSession(const std::string& locale) override;
  void resume(const std::string& locale) override;
  void add(kvz::CaptionSpeaker speaker, const std::string& text, std::optional<double> startSec) override;
  void stopTimer() override;
  void reset() override;
  void recordingStopped() override;

  // The body of the periodic check.
  void tick();
  // Sends a chunk at once, without the send rule (the caption test mode's cadence).
  QCoro::Task<kvz::LiveCleanupOutcome> sendNow();
  // Awaits the session's final flush and finishes the session; skipped when another flush took it.
  QCoro::Task<kvz::LiveCleanupOutcome> finalFlush();

 signals:
  // view or isActive changed.
  void changed();

 private:
  QCoro::Task<void> runScheduled(std::shared_ptr<kvz::LiveCleanupRunner> runner, bool final);
  QCoro::Task<kvz::LiveCleanupOutcome> run(std::shared_ptr<kvz::LiveCleanupRunner> runner, bool final);
  void apply(kvz::LiveCleanupOutcome outcome, const kvz::LiveCleanupRunner& runner, bool final);
  void markSending();
  void publish(kvz::CleanedPanelView view);
  double now() const;

  QPointer<APIClient> api_;
  Options options_;
  std::shared_ptr<LiveCleanupSender> transport_;
  kvz::CleanedPanelView view_;
  bool isActive_ = false;
  std::shared_ptr<kvz::LiveCleanupRunner> runner_;
  QTimer timer_;
  std::optional<double> lastSendAt_;  // none: the distant past
  bool sending_ = false;
  std::int64_t serverCalls_ = 0;
  bool stopped_ = false;
  bool pendingLines_ = false;
  bool panelOpen_ = false;
  bool captionsEnabled_ = true;
  bool isRecording_ = false;
};

}  // namespace welm
