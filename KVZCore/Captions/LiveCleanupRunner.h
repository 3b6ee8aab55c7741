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

#include "KVZCore/Captions/MacCaptionSpeaker.h"
#include "KVZCore/Captions/MacCleanedPanelView.h"
#include "KVZCore/Captions/MacLiveCleanupFailure.h"
#include "KVZCore/Captions/MacLiveCleanupResponse.h"
#include "KVZCore/Captions/MacLiveCleanupSession.h"
#include "KVZCore/Captions/MacLiveCleanupStep.h"

namespace kvz {

class MacLiveCleanupRunner {
 public:
  MacLiveCleanupRunner(std::string sessionId, std::string locale);

  void append(MacCaptionSpeaker speaker, std::string_view text, std::optional<double> startSec);
  bool hasPending() const { return session_.hasPendingLines(); }
  MacCleanedPanelView panelView() const { return session_.panelView(working_); }

  const MacLiveCleanupSession& session() const { return session_; }
  // A chunk is being sent or cleaned on the device.
  bool working() const { return working_; }
  // The failure of the last failed server attempt; cleared by a successful server call.
  const std::optional<MacLiveCleanupFailure>& lastFailure() const { return lastFailure_; }

  // The next chunk's send step, or finished(skipped) when there is none.
  MacLiveCleanupStep tick();
  // The final chunk's send step, once per session; finished(skipped) otherwise.
  MacLiveCleanupStep flush();

  // Results of a send step.
  MacLiveCleanupStep serverAnswered(const MacLiveCleanupResponse& response);
  MacLiveCleanupStep serverFailed(const MacLiveCleanupFailure& failure);
  // Any other error of the transport.
  MacLiveCleanupStep serverErred();

  // After fallbackOnDevice: whether an on-device cleaner is present and available right now.
  MacLiveCleanupStep fallback(bool cleanerAvailable);
  // Results of a cleanOnDevice step.
  MacLiveCleanupStep onDeviceAnswered(const MacLiveCleanupResponse& response);
  MacLiveCleanupStep onDeviceFailed();

 private:
  MacLiveCleanupStep begin(std::optional<MacLiveCleanupRequest> chunk);
  MacLiveCleanupStep retry();
  MacLiveCleanupStep finish(MacLiveCleanupOutcome outcome);
  MacLiveCleanupStep keepRaw(bool stopTrying);

  MacLiveCleanupSession session_;
  bool working_ = false;
  std::optional<MacLiveCleanupFailure> lastFailure_;
  std::optional<MacLiveCleanupRequest> request_;  // the chunk's request, resent unchanged on a retry
};

}  // namespace kvz
