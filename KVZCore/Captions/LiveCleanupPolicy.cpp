/*
 * Decides from its arguments alone whether a scheduled chunk may go out and what follows a failed
 * call, so the caller keeps the retry flag, the counters and the elapsed time.
 */
#include "KVZCore/Captions/LiveCleanupPolicy.h"

namespace kvz::LiveCleanupPolicy {

bool shouldSend(bool isRecording, bool captionsEnabled, bool panelOpen, bool hasPendingLines, bool stopped,
                bool sending, double secondsSinceLastSend, std::int64_t serverCalls) {
  // The limits differ at the edge: exactly 90 seconds is enough, while 59 server calls pass and 60
  // do not.
  return isRecording && captionsEnabled && panelOpen && hasPendingLines && !stopped && !sending &&
         secondsSinceLastSend >= minSendInterval && serverCalls < maxServerCalls;
}

LiveCleanupDecision decision(std::optional<int> httpStatus, const std::optional<std::string>& /*code*/,
                             bool retriedCurrentSeq) {
  const LiveCleanupDecision retryOnce =
      retriedCurrentSeq ? LiveCleanupDecision::fallbackOnDevice() : LiveCleanupDecision::retrySameSeq();
  if (!httpStatus) return retryOnce;
  switch (*httpStatus) {
    case 400:
    case 401:
    case 403:
    case 404:
      return LiveCleanupDecision::keepRawCaptions(true);
    case 402:
    case 413:
    case 429:
    // Caught before the 5xx range below, so 503 goes to the device without the retry that 500
    // gets.
    case 503:
      return LiveCleanupDecision::fallbackOnDevice();
    default:
      break;
  }
  if (*httpStatus >= 500 && *httpStatus <= 599) return retryOnce;
  // Other statuses, such as 409, give up this chunk only.
  return LiveCleanupDecision::keepRawCaptions(false);
}

}  // namespace kvz::LiveCleanupPolicy
