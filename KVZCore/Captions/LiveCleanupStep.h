#pragma once
// What the caller of a runner has to do next for the chunk in flight: send a request to the
// backend, ask whether the on-device cleaner is available, clean the lines on the device, or
// nothing more (the chunk is finished with an outcome).
#include <optional>

#include "KVZCore/Captions/MacLiveCleanupOutcome.h"
#include "KVZCore/Captions/MacLiveCleanupRequest.h"

namespace kvz {

struct MacLiveCleanupStep {
  enum class Kind { send, fallbackOnDevice, cleanOnDevice, finished };

  Kind kind = Kind::finished;
  // send: the request to send. cleanOnDevice: the lines in flight, the session's locale and its
  // summary so far as previousSummary.
  MacLiveCleanupRequest request;
  MacLiveCleanupOutcome outcome = MacLiveCleanupOutcome::skipped;  // finished only

  static MacLiveCleanupStep send(MacLiveCleanupRequest request) { return {Kind::send, std::move(request), {}}; }
  static MacLiveCleanupStep fallbackOnDevice() { return {Kind::fallbackOnDevice, {}, {}}; }
  static MacLiveCleanupStep cleanOnDevice(MacLiveCleanupRequest request) {
    return {Kind::cleanOnDevice, std::move(request), {}};
  }
  static MacLiveCleanupStep finished(MacLiveCleanupOutcome outcome) { return {Kind::finished, {}, outcome}; }

  bool operator==(const MacLiveCleanupStep&) const = default;
};

}  // namespace kvz
