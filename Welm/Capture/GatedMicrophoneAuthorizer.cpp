/*
 * Turns the gate's callback-style permission request into a blocking yes or no with a time limit.
 */
#include "Capture/GatedMicrophoneAuthorizer.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPermission, "co.quorvanelab.kvz.MicrophoneCapture.Permission")

namespace welm {

namespace {
// Shared with the answer callback, which may run after requestAccess returned.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> granted;
};
}  // namespace

GatedMicrophoneAuthorizer::GatedMicrophoneAuthorizer(std::shared_ptr<MicrophoneAccessGate> gate)
    : gate_(std::move(gate)) {}

bool GatedMicrophoneAuthorizer::requestAccess(std::chrono::milliseconds timeout) {
  switch (gate_->status()) {
    case MicrophoneAccessGate::Status::authorized: return true;
    case MicrophoneAccessGate::Status::denied:
    case MicrophoneAccessGate::Status::restricted: return false;
    case MicrophoneAccessGate::Status::notDetermined: break;
  }
  // The callback keeps its own reference, so an answer after the timeout still writes into live
  // memory, not into a stack frame that is gone.
  auto pending = std::make_shared<PendingAnswer>();
  gate_->request([pending](bool granted) {
    {
      std::lock_guard lock(pending->mutex);
      pending->granted = granted;
    }
    pending->answered.notify_all();
  });
  // Locked only after request() returns: a gate may answer inside that call, on this thread, and
  // the callback takes the same mutex.
  std::unique_lock lock(pending->mutex);
  // The predicate is tested before sleeping, so an answer that is already there returns at once
  // and a spurious wakeup doesn't count as one.
  if (!pending->answered.wait_for(lock, timeout, [&] { return pending->granted.has_value(); })) {
    qCWarning(lcPermission, "no answer to the microphone permission request within %lld ms",
              static_cast<long long>(timeout.count()));
    return false;
  }
  return *pending->granted;
}

}  // namespace welm
