/*
 * Decides from one status reading and the elapsed time whether to keep waiting for a note. Nothing
 * is remembered between calls, so the caller has to measure the time.
 */
#include "KVZCore/Notes/NoteReadyPoll.h"

namespace kvz::NoteReadyPoll {

namespace {

Step stillWorking(double elapsedSeconds) {
  if (elapsedSeconds >= giveUpAfter) return GiveUp{};
  return KeepPolling{};
}

}  // namespace

Step step(RecordingStatus status, const std::optional<std::string>& noteId,
          const std::optional<RecordingStatusView::FailureReason>& failureReason, double elapsedSeconds) {
  switch (status) {
    case RecordingStatus::uploading:
    case RecordingStatus::processing:
      return stillWorking(elapsedSeconds);
    case RecordingStatus::failed:
    case RecordingStatus::cancelled:
      if (failureReason) return Failed{failureReason->message};
      return Failed{std::nullopt};
    case RecordingStatus::done:
      if (noteId && !noteId->empty()) return Ready{*noteId};
      // Done without a usable note id counts as still working, so polling continues until
      // giveUpAfter.
      return stillWorking(elapsedSeconds);
  }
  return KeepPolling{};
}

}  // namespace kvz::NoteReadyPoll
