/*
 * Runs one chunk at a time as a state machine that returns the next step instead of performing it.
 * begin sets working_ and stores the request, and finish clears both. While working_ is false,
 * each result handler answers finished(skipped) and changes nothing, so a late or repeated report
 * is harmless to the counters. A chunk ends through the session's apply or keepRaw, which must run
 * before finish so that the next chunk can be taken.
 */
#include "KVZCore/Captions/LiveCleanupRunner.h"

#include <utility>

#include "KVZCore/Captions/LiveCleanupPolicy.h"
#include "KVZCore/Captions/LiveCleanupWire.h"

namespace kvz {

LiveCleanupRunner::LiveCleanupRunner(std::string sessionId, std::string locale)
    : session_(std::move(sessionId), std::move(locale)) {}

void LiveCleanupRunner::append(CaptionSpeaker speaker, std::string_view text, std::optional<double> startSec) {
  session_.append(speaker, text, startSec);
}

// Checks neither the interval nor the call budget of LiveCleanupPolicy; it takes whatever chunk
// the session offers.
LiveCleanupStep LiveCleanupRunner::tick() {
  if (working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  return begin(session_.takeChunk());
}

LiveCleanupStep LiveCleanupRunner::flush() {
  // The session spends its flush even when a chunk is in flight.
  return begin(session_.takeFlushChunk());
}

LiveCleanupStep LiveCleanupRunner::begin(std::optional<LiveCleanupRequest> chunk) {
  // A flush during a chunk in flight arrives here empty, and must leave working_ and request_ to
  // that chunk.
  if (!chunk) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  working_ = true;
  request_ = std::move(chunk);
  return LiveCleanupStep::send(*request_);
}

LiveCleanupStep LiveCleanupRunner::serverAnswered(const LiveCleanupResponse& response) {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  lastFailure_.reset();
  session_.apply(response, CleanupSource::server);
  return finish(LiveCleanupOutcome::server);
}

LiveCleanupStep LiveCleanupRunner::serverFailed(const LiveCleanupFailure& failure) {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  lastFailure_ = failure;
  // The flag is read before retry sets it: a first 500 resends, a second 500 goes to the device.
  const LiveCleanupDecision decision =
      LiveCleanupPolicy::decision(failure.httpStatus, failure.code, session_.retriedCurrentSeq);
  switch (decision.action()) {
    case LiveCleanupDecision::Action::retrySameSeq:
      return retry();
    case LiveCleanupDecision::Action::fallbackOnDevice:
      // The chunk stays in flight and working_ stays true, because fallback still needs the lines.
      return LiveCleanupStep::fallbackOnDevice();
    case LiveCleanupDecision::Action::keepRawCaptions:
      break;
  }
  return keepRaw(decision.stopTrying());
}

LiveCleanupStep LiveCleanupRunner::serverErred() {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  // Without a status this follows the same retry-once rule that the policy applies to an
  // unanswered call.
  lastFailure_ = LiveCleanupFailure::unknown();
  if (session_.retriedCurrentSeq) return LiveCleanupStep::fallbackOnDevice();
  return retry();
}

LiveCleanupStep LiveCleanupRunner::retry() {
  // Marked before the step is returned, so the next failure cannot cause a third send.
  session_.markRetried();
  return LiveCleanupStep::send(*request_);
}

LiveCleanupStep LiveCleanupRunner::fallback(bool cleanerAvailable) {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  if (!cleanerAvailable || !session_.hasInFlight()) return keepRaw(false);
  // Copies the lines, leaving the session's chunk in flight until an answer or failure finishes
  // it.
  LiveCleanupRequest work{session_.sessionId, session_.seq, session_.locale, session_.inFlight, session_.summary};
  return LiveCleanupStep::cleanOnDevice(std::move(work));
}

LiveCleanupStep LiveCleanupRunner::onDeviceAnswered(const LiveCleanupResponse& response) {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  // With no usable paragraph the chunk counts as raw, and the answer's summary is dropped too.
  // Server answers are applied without this check.
  if (LiveCleanupWire::paragraphs(response).empty()) return keepRaw(false);
  session_.apply(response, CleanupSource::onDevice);
  return finish(LiveCleanupOutcome::onDevice);
}

LiveCleanupStep LiveCleanupRunner::onDeviceFailed() {
  if (!working_) return LiveCleanupStep::finished(LiveCleanupOutcome::skipped);
  return keepRaw(false);
}

LiveCleanupStep LiveCleanupRunner::keepRaw(bool stopTrying) {
  session_.keepRaw(stopTrying);
  return finish(LiveCleanupOutcome::rawOnly);
}

LiveCleanupStep LiveCleanupRunner::finish(LiveCleanupOutcome outcome) {
  working_ = false;
  request_.reset();
  return LiveCleanupStep::finished(outcome);
}

}  // namespace kvz
