#include "KVZCore/Captions/MacLiveCleanupPolicy.h"

namespace kvz::MacLiveCleanupPolicy {

bool shouldSend(bool isRecording, bool captionsEnabled, bool panelOpen, bool hasPendingLines, bool stopped,
                bool sending, double secondsSinceLastSend, std::int64_t serverCalls) {
  return isRecording && captionsEnabled && panelOpen && hasPendingLines && !stopped && !sending &&
         secondsSinceLastSend >= minSendInterval && serverCalls < maxServerCalls;
}

MacLiveCleanupDecision decision(std::optional<int> httpStatus, const std::optional<std::string>& /*code*/,
                                bool retriedCurrentSeq) {
  const MacLiveCleanupDecision retryOnce =
      retriedCurrentSeq ? MacLiveCleanupDecision::fallbackOnDevice() : MacLiveCleanupDecision::retrySameSeq();
  if (!httpStatus) return retryOnce;
  switch (*httpStatus) {
    case 400:
    case 401:
    case 403:
    case 404:
      return MacLiveCleanupDecision::keepRawCaptions(true);
    case 402:
    case 413:
    case 429:
    case 503:
      return MacLiveCleanupDecision::fallbackOnDevice();
    default:
      break;
  }
  if (*httpStatus >= 500 && *httpStatus <= 599) return retryOnce;
  return MacLiveCleanupDecision::keepRawCaptions(false);
}

}  // namespace kvz::MacLiveCleanupPolicy
