#pragma once
// What the backend said about a recording id: its status, or that it does not know it.
#include <optional>

#include "KVZCore/Wire/RecordingStatus.h"

namespace kvz {

class ServerRecordingLookup {
 public:
  static ServerRecordingLookup status(RecordingStatus status) { return ServerRecordingLookup(status); }
  static ServerRecordingLookup notFound() { return ServerRecordingLookup(std::nullopt); }

  // None for notFound.
  std::optional<RecordingStatus> recordingStatus() const { return status_; }
  bool isNotFound() const { return !status_; }

  friend bool operator==(const ServerRecordingLookup&, const ServerRecordingLookup&) = default;

 private:
  explicit ServerRecordingLookup(std::optional<RecordingStatus> status) : status_(status) {}
  std::optional<RecordingStatus> status_;
};

}  // namespace kvz
