#pragma once
// Reply of the recording-status request: where the backend is with one recording.
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/RecordingStatus.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct RecordingStatusView {
  struct FailureReason {
    std::string category;
    std::string message;

    static constexpr auto wireFields() {
      return std::tuple{wire::field("category", &FailureReason::category),
                        wire::field("message", &FailureReason::message)};
    }
  };

  RecordingStatus status = RecordingStatus::uploading;
  std::optional<std::string> noteId;
  std::optional<std::string> stage;  // free text naming the server's current processing step
  std::optional<FailureReason> failureReason;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("status", &RecordingStatusView::status),
                      wire::field("noteId", &RecordingStatusView::noteId),
                      wire::field("stage", &RecordingStatusView::stage),
                      wire::field("failureReason", &RecordingStatusView::failureReason)};
  }
};

}  // namespace kvz
