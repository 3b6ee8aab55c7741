#pragma once
// Cadence and budgets of server cleanup calls, and what to do when a call fails. Takes the time
// that has passed as an argument and reads no clock.
#include <cstdint>
#include <optional>
#include <string>

#include "KVZCore/Captions/LiveCleanupDecision.h"

namespace kvz::LiveCleanupPolicy {

inline constexpr double minSendInterval = 90.0;          // seconds between two scheduled chunks
inline constexpr std::int64_t maxChunkCharacters = 6000;  // grapheme clusters of the lines' texts
inline constexpr std::int64_t maxServerCalls = 60;        // server-cleaned chunks of one session

// True only while a recording runs with captions enabled and the panel open, lines wait, the
// session has not stopped, no call is in progress, at least minSendInterval has passed and fewer
// than maxServerCalls chunks were cleaned by the server.
bool shouldSend(bool isRecording, bool captionsEnabled, bool panelOpen, bool hasPendingLines, bool stopped,
                bool sending, double secondsSinceLastSend, std::int64_t serverCalls);

// The action after a failed call, from its HTTP status alone (the error code never changes it):
// requests the server refuses for good stop the session, overload and billing go to the device,
// no answer and server errors are retried once before going to the device, anything else leaves
// the chunk raw.
LiveCleanupDecision decision(std::optional<int> httpStatus, const std::optional<std::string>& code,
                             bool retriedCurrentSeq);

}  // namespace kvz::LiveCleanupPolicy
