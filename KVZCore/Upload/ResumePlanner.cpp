/*
 * Picks the next upload step from the manifest and the backend's answer; the manifest's own
 * uploadDone counts only while the backend still reports uploading.
 */
#include "KVZCore/Upload/ResumePlanner.h"

namespace kvz {

ResumeAction ResumePlanner::plan(const PendingUploadManifest& manifest,
                                 const std::optional<ServerRecordingLookup>& lookup) {
  // The switch below dereferences recordingStatus(), so a missing answer and a not-found one have
  // to leave first.
  if (!manifest.recordingId || !lookup || lookup->isNotFound()) return ResumeAction::createNew;
  switch (*lookup->recordingStatus()) {
    case RecordingStatus::processing:
    case RecordingStatus::done:
      return ResumeAction::adopt;
    case RecordingStatus::failed:
    case RecordingStatus::cancelled:
      return ResumeAction::createNew;
    case RecordingStatus::uploading:
      return manifest.uploadDone ? ResumeAction::complete : ResumeAction::uploadThenComplete;
  }
  return ResumeAction::createNew;
}

}  // namespace kvz
