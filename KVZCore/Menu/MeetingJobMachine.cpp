/*
 * Applies each event by replacing or clearing the optional `job`. Progress, stage, give-up and
 * acknowledgement events look at the current state first and leave it alone when they do not fit;
 * the others apply from any state. The usual path runs from queued through uploading and
 * processing to ready or failed.
 */
#include "KVZCore/Menu/MeetingJobMachine.h"

#include <type_traits>

namespace kvz {

namespace {

using Job = MeetingJob;
using Event = MeetingJobEvent;

// A fraction that is not at least 0 (negative or NaN) reads as 0, one above 1 as 1.
double clampedFraction(double fraction) {
  if (!(fraction >= 0)) return 0;
  return fraction > 1 ? 1 : fraction;
}

// False for an absent job too, so callers need no check of their own.
template <class Case>
bool jobIs(const std::optional<Job>& job) {
  return job && job->as<Case>() != nullptr;
}

// The stage report applies unless the job is finished or processing another recording.
bool stageApplies(const std::optional<Job>& job, const std::string& recordingId) {
  // With no job a report starts one, so processing can reappear after WatchGaveUp cleared it.
  if (!job) return true;
  if (job->isFinished()) return false;
  // A queued or uploading job gives way to a report on any recording. Only a processing job
  // compares ids: one for "r1" ignores a stage of "r2".
  const auto* processing = job->as<Job::Processing>();
  return processing == nullptr || processing->recordingId == recordingId;
}

}  // namespace

void MeetingJobMachine::handle(const MeetingJobEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Event::Enqueued>) {
          job = Job::queued(e.count);
        } else if constexpr (std::is_same_v<E, Event::UploadStarted>) {
          // Starts without a fraction, so progress from an earlier attempt is not carried over.
          job = Job::uploading();
        } else if constexpr (std::is_same_v<E, Event::UploadProgress>) {
          if (jobIs<Job::Uploading>(job)) job = Job::uploading(clampedFraction(e.fraction));
        } else if constexpr (std::is_same_v<E, Event::UploadFailed>) {
          job = Job::queued(e.count, e.tag);
        } else if constexpr (std::is_same_v<E, Event::Admitted>) {
          job = Job::processing(e.recordingId);
        } else if constexpr (std::is_same_v<E, Event::Stage>) {
          if (stageApplies(job, e.recordingId)) job = Job::processing(e.recordingId, e.stage);
        } else if constexpr (std::is_same_v<E, Event::NoteReady>) {
          job = Job::ready(e.noteId, e.title);
        } else if constexpr (std::is_same_v<E, Event::NoteFailed>) {
          job = Job::failed(e.reason, false);
        } else if constexpr (std::is_same_v<E, Event::WatchGaveUp>) {
          if (jobIs<Job::Processing>(job)) job.reset();
        } else if constexpr (std::is_same_v<E, Event::Acknowledged>) {
          if (job && job->isFinished()) job.reset();
        } else {
          // This branch serves two events; the assertion keeps a newly added one from silently
          // clearing the job.
          static_assert(std::is_same_v<E, Event::RecordingStarted> || std::is_same_v<E, Event::Cleared>);
          job.reset();
        }
      },
      event.value());
}

}  // namespace kvz
