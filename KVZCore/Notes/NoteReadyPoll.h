#pragma once
// Whether to keep polling a recording's status after one answer from the backend.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "KVZCore/Upload/Backoff.h"
#include "KVZCore/Wire/RecordingStatus.h"
#include "KVZCore/Wire/RecordingStatusView.h"

namespace kvz::NoteReadyPoll {

// A watch of a recording still uploading or processing ends after this many seconds.
inline constexpr double giveUpAfter = 1800;

// The waits between two status requests: 2 s, then half as long again each time, at most 10 s
// (2, 3, 4.5, 6.75, 10, 10, ... s). The first request goes out at once.
inline constexpr std::uint64_t firstWaitNanos = 2'000'000'000;
inline constexpr std::uint64_t longestWaitNanos = 10'000'000'000;
inline Backoff waits() { return Backoff(firstWaitNanos, longestWaitNanos, 3, 2); }

struct Ready {
  std::string noteId;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Failed {
  std::optional<std::string> reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct KeepPolling {
  friend bool operator==(const KeepPolling&, const KeepPolling&) = default;
};
struct GiveUp {
  friend bool operator==(const GiveUp&, const GiveUp&) = default;
};

using Step = std::variant<Ready, Failed, KeepPolling, GiveUp>;

// "done" without a note id counts as still processing. NaN elapsed time never gives up.
Step step(RecordingStatus status, const std::optional<std::string>& noteId,
          const std::optional<RecordingStatusView::FailureReason>& failureReason, double elapsedSeconds);

}  // namespace kvz::NoteReadyPoll
