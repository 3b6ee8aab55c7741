#pragma once
// What the caller of a runner has to do next for the chunk in flight: send a request to the
// backend, ask whether the on-device cleaner is available, clean the lines on the device, or
// nothing more (the chunk is finished with an outcome).
#include <optional>

#include "KVZCore/Captions/LiveCleanupOutcome.h"
#include "KVZCore/Captions/LiveCleanupRequest.h"

namespace kvz {

struct LiveCleanupStep {
  enum class Kind { send, fallbackOnDevice, cleanOnDevice, finished };

  Kind kind = Kind::finished;
  // send: the request to send. cleanOnDevice: the lines in flight, the session's locale and its
  // summary so far as previousSummary.
  LiveCleanupRequest request;
  LiveCleanupOutcome outcome = LiveCleanupOutcome::skipped;  // finished only

  static LiveCleanupStep send(LiveCleanupRequest request) { return {Kind::send, std::move(request), {}}; }
  static LiveCleanupStep fallbackOnDevice() { return {Kind::fallbackOnDevice, {}, {}}; }
  static LiveCleanupStep cleanOnDevice(LiveCleanupRequest request) {
    return {Kind::cleanOnDevice, std::move(request), {}};
  }
  static LiveCleanupStep finished(LiveCleanupOutcome outcome) { return {Kind::finished, {}, outcome}; }

  bool operator==(const LiveCleanupStep&) const = default;
};

}  // namespace kvz
