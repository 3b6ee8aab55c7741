#pragma once
// Drives one cleanup session: takes chunks, decides what follows each answer of the backend or
// of the on-device cleaner (retry once, fall back to the device, leave the chunk raw) and keeps
// the session's state. It does no I/O: the caller performs each step it returns and reports the
// result back, and may call append, panelView, tick and flush while a step is under way. Those
// find the chunk in flight and take no second one.
//
// One chunk: tick()/flush() -> send -> serverAnswered | serverFailed | serverErred -> (send again
// once) -> fallbackOnDevice -> fallback(available) -> cleanOnDevice -> onDeviceAnswered |
// onDeviceFailed -> finished. A chunk goes to the backend at most twice.
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Captions/LiveCleanupFailure.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"
#include "KVZCore/Captions/LiveCleanupSession.h"
#include "KVZCore/Captions/LiveCleanupStep.h"

namespace kvz {

class LiveCleanupRunner {
 public:
  LiveCleanupRunner(std::string sessionId, std::string locale);

  void append(CaptionSpeaker speaker, std::string_view text, std::optional<double> startSec);
  bool hasPending() const { return session_.hasPendingLines(); }
  CleanedPanelView panelView() const { return session_.panelView(working_); }

  const LiveCleanupSession& session() const { return session_; }
  // A chunk is being sent or cleaned on the device.
  bool working() const { return working_; }
  // The failure of the last failed server attempt; cleared by a successful server call.
  const std::optional<LiveCleanupFailure>& lastFailure() const { return lastFailure_; }

  // The next chunk's send step, or finished(skipped) when there is none.
  LiveCleanupStep tick();
  // The final chunk's send step, once per session; finished(skipped) otherwise.
  LiveCleanupStep flush();

  // Results of a send step.
  LiveCleanupStep serverAnswered(const LiveCleanupResponse& response);
  LiveCleanupStep serverFailed(const LiveCleanupFailure& failure);
  // Any other error of the transport.
  LiveCleanupStep serverErred();

  // After fallbackOnDevice: whether an on-device cleaner is present and available right now.
  LiveCleanupStep fallback(bool cleanerAvailable);
  // Results of a cleanOnDevice step.
  LiveCleanupStep onDeviceAnswered(const LiveCleanupResponse& response);
  LiveCleanupStep onDeviceFailed();

 private:
  LiveCleanupStep begin(std::optional<LiveCleanupRequest> chunk);
  LiveCleanupStep retry();
  LiveCleanupStep finish(LiveCleanupOutcome outcome);
  LiveCleanupStep keepRaw(bool stopTrying);

  LiveCleanupSession session_;
  bool working_ = false;
  std::optional<LiveCleanupFailure> lastFailure_;
  std::optional<LiveCleanupRequest> request_;  // the chunk's request, resent unchanged on a retry
};

}  // namespace kvz
