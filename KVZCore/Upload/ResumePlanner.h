#pragma once
// How an interrupted upload resumes from the backend's view of its recording.
#include <optional>

#include "KVZCore/Upload/PendingUploadManifest.h"
#include "KVZCore/Upload/ResumeAction.h"
#include "KVZCore/Wire/ServerRecordingLookup.h"

namespace kvz {

class ResumePlanner {
 public:
  ResumePlanner() = delete;

  // No recording id, no answer or not found: createNew. processing/done: adopt. failed/cancelled:
  // createNew. uploading: complete once "uploadDone", else uploadThenComplete.
  static ResumeAction plan(const PendingUploadManifest& manifest, const std::optional<ServerRecordingLookup>& lookup);
};

}  // namespace kvz
