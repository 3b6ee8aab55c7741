#include "KVZCore/Captions/MacLiveCleanupRunner.h"

#include <utility>

#include "KVZCore/Captions/MacLiveCleanupPolicy.h"
#include "KVZCore/Captions/MacLiveCleanupWire.h"

namespace kvz {

MacLiveCleanupRunner::MacLiveCleanupRunner(std::string sessionId, std::string locale)
    : session_(std::move(sessionId), std::move(locale)) {}

void MacLiveCleanupRunner::append(MacCaptionSpeaker speaker, std::string_view text, std::optional<double> startSec) {
  session_.append(speaker, text, startSec);
}

MacLiveCleanupStep MacLiveCleanupRunner::tick() {
  if (working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  return begin(session_.takeChunk());
}

MacLiveCleanupStep MacLiveCleanupRunner::flush() {
  // The session spends its flush even when a chunk is in flight.
  return begin(session_.takeFlushChunk());
}

MacLiveCleanupStep MacLiveCleanupRunner::begin(std::optional<MacLiveCleanupRequest> chunk) {
  if (!chunk) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  working_ = true;
  request_ = std::move(chunk);
  return MacLiveCleanupStep::send(*request_);
}

MacLiveCleanupStep MacLiveCleanupRunner::serverAnswered(const MacLiveCleanupResponse& response) {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  lastFailure_.reset();
  session_.apply(response, MacCleanupSource::server);
  return finish(MacLiveCleanupOutcome::server);
}

MacLiveCleanupStep MacLiveCleanupRunner::serverFailed(const MacLiveCleanupFailure& failure) {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  lastFailure_ = failure;
  const MacLiveCleanupDecision decision =
      MacLiveCleanupPolicy::decision(failure.httpStatus, failure.code, session_.retriedCurrentSeq);
  switch (decision.action()) {
    case MacLiveCleanupDecision::Action::retrySameSeq:
      return retry();
    case MacLiveCleanupDecision::Action::fallbackOnDevice:
      return MacLiveCleanupStep::fallbackOnDevice();
    case MacLiveCleanupDecision::Action::keepRawCaptions:
      break;
  }
  return keepRaw(decision.stopTrying());
}

MacLiveCleanupStep MacLiveCleanupRunner::serverErred() {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  lastFailure_ = MacLiveCleanupFailure::unknown();
  if (session_.retriedCurrentSeq) return MacLiveCleanupStep::fallbackOnDevice();
  return retry();
}

MacLiveCleanupStep MacLiveCleanupRunner::retry() {
  session_.markRetried();
  return MacLiveCleanupStep::send(*request_);
}

MacLiveCleanupStep MacLiveCleanupRunner::fallback(bool cleanerAvailable) {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  if (!cleanerAvailable || !session_.hasInFlight()) return keepRaw(false);
  MacLiveCleanupRequest work{session_.sessionId, session_.seq, session_.locale, session_.inFlight, session_.summary};
  return MacLiveCleanupStep::cleanOnDevice(std::move(work));
}

MacLiveCleanupStep MacLiveCleanupRunner::onDeviceAnswered(const MacLiveCleanupResponse& response) {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  if (MacLiveCleanupWire::paragraphs(response).empty()) return keepRaw(false);
  session_.apply(response, MacCleanupSource::onDevice);
  return finish(MacLiveCleanupOutcome::onDevice);
}

MacLiveCleanupStep MacLiveCleanupRunner::onDeviceFailed() {
  if (!working_) return MacLiveCleanupStep::finished(MacLiveCleanupOutcome::skipped);
  return keepRaw(false);
}

MacLiveCleanupStep MacLiveCleanupRunner::keepRaw(bool stopTrying) {
  session_.keepRaw(stopTrying);
  return finish(MacLiveCleanupOutcome::rawOnly);
}

MacLiveCleanupStep MacLiveCleanupRunner::finish(MacLiveCleanupOutcome outcome) {
  working_ = false;
  request_.reset();
  return MacLiveCleanupStep::finished(outcome);
}

}  // namespace kvz
