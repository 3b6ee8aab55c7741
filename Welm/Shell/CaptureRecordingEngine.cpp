#include "Shell/CaptureRecordingEngine.h"

namespace welm {

CaptureRecordingEngine::CaptureRecordingEngine(CaptureEngine::Options options,
                                               CaptureEngine::Dependencies dependencies,
                                               QPointer<LoginManagerSleepWatcher> sleepWatcher)
    : engine_(std::make_unique<CaptureEngine>(options, std::move(dependencies))),
      sleepWatcher_(std::move(sleepWatcher)) {
  if (sleepWatcher_) sleepCourier_ = new Courier(sleepWatcher_.data());
}

CaptureRecordingEngine::~CaptureRecordingEngine() {
  // Only closed segments can be recovered: without this, a quit while recording (a logout's
  // SIGTERM) would lose everything since the last segment boundary, up to a whole segment.
  engine_->closeForQuit();
  engine_.reset();
  if (sleepWatcher_) sleepWatcher_->setRecordingOpen(false);
  // After the calls start and stop posted: one posted event runs after another.
  if (sleepCourier_) sleepCourier_->deleteLater();
}

void CaptureRecordingEngine::setCallbacks(Callbacks callbacks) {
  if (callbacks.levels) {
    engine_->onLevels = [levels = callbacks.levels](CaptureEngine::Levels value) { levels(value.mic, value.system); };
  }
  engine_->onWarning = std::move(callbacks.warning);
  engine_->onMicSamples = std::move(callbacks.micSamples);
  engine_->onSystemSamples = std::move(callbacks.systemSamples);
}

void CaptureRecordingEngine::start(const std::string& sessionID) {
  engine_->start(sessionID);
  setRecordingOpen(true);
}

kvz::FinishedRecording CaptureRecordingEngine::stop() {
  auto finished = engine_->stop();
  setRecordingOpen(false);
  return finished;
}

void CaptureRecordingEngine::setRecordingOpen(bool open) {
  // start and stop run on workers; the watcher lives on the main thread.
  if (!sleepCourier_) return;
  // The courier is the watcher's child: while it delivers, the watcher is there.
  sleepCourier_->post([watcher = sleepWatcher_.data(), open] { watcher->setRecordingOpen(open); });
}

}  // namespace welm
