#pragma once
// The hub's recording engine on the real capture engine: the sound server's sources, and the
// login manager's sleep signals with a sleep inhibitor held from start until the engine is gone.
#include <QPointer>
#include <memory>

#include "Capture/CaptureEngine.h"
#include "Capture/LoginManagerSleepWatcher.h"
#include "Platform/Courier.h"
#include "Shell/RecordingEngine.h"

namespace welm {

class CaptureRecordingEngine final : public RecordingEngine {
 public:
  // Main thread. `sleepWatcher` may be null (no sleep handling).
  CaptureRecordingEngine(CaptureEngine::Options options, CaptureEngine::Dependencies dependencies,
                         QPointer<LoginManagerSleepWatcher> sleepWatcher);
  ~CaptureRecordingEngine() override;

  void setCallbacks(Callbacks callbacks) override;
  void start(const std::string& sessionID) override;
  kvz::FinishedRecording stop() override;
  void cancelJoin() override { engine_->cancelJoin(); }
  double elapsedSeconds() const override { return engine_->elapsedSeconds(); }
  std::optional<std::string> systemAudioError() const override { return engine_->systemAudioError(); }

 private:
  void setRecordingOpen(bool open);

  std::unique_ptr<CaptureEngine> engine_;
  QPointer<LoginManagerSleepWatcher> sleepWatcher_;
  // Carries start's and stop's news from their worker threads to the watcher's thread.
  QPointer<Courier> sleepCourier_;
};

}  // namespace welm
