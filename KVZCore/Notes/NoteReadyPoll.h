#pragma once
// Whether to keep polling a recording's status after one answer from the backend.
#include <optional>
#include <string>
#include <variant>

#include "KVZCore/Wire/RecordingStatus.h"
#include "KVZCore/Wire/RecordingStatusView.h"

namespace kvz::NoteReadyPoll {

// A watch of a recording still uploading or processing ends after this many seconds.
inline constexpr double giveUpAfter = 1800;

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
