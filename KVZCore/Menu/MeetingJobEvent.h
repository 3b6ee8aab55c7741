/*
 * Defines a value type that holds one of a fixed set of event cases in a variant. Senders build it
 * from a case struct or with a factory function, and MeetingJobMachine reads it by visiting
 * value(). The cases only carry data, and nothing here checks ranges or ids. A new case has to
 * join Value and also get a branch in the machine, where a static_assert stops the build for an
 * unhandled type.
 */
#pragma once
// An event into the meeting-job machine, from the hub, the upload queue, the note watcher, the
// popover or sign-out.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "KVZCore/Menu/VariantAlternative.h"

namespace kvz {

class MeetingJobEvent {
 public:
  // The sink queued a finished recording; `count` pending uploads (at least 1).
  struct Enqueued {
    // Becomes the queued job's count as it is, without a check.
    int count = 0;
    friend bool operator==(const Enqueued&, const Enqueued&) = default;
  };
  struct UploadStarted {
    // Empty cases need this as well, since comparing two variants requires each alternative to be
    // comparable.
    friend bool operator==(const UploadStarted&, const UploadStarted&) = default;
  };
  // The fraction of the file sent.
  struct UploadProgress {
    // May be out of range or NaN here; the machine clamps it to 0...1 and ignores it unless the
    // job is uploading.
    double fraction = 0;
    friend bool operator==(const UploadProgress&, const UploadProgress&) = default;
  };
  struct UploadFailed {
    // Kept as the queued job's failureTag, from which MenuState tells a billing block from other
    // failures.
    std::optional<std::string> tag;
    int count = 0;
    bool retryable = false;
    friend bool operator==(const UploadFailed&, const UploadFailed&) = default;
  };
  // The backend has the recording.
  struct Admitted {
    // Stored in the processing job, where later Stage events are compared with it.
    std::string recordingId;
    friend bool operator==(const Admitted&, const Admitted&) = default;
  };
  // The note watcher's latest processing stage of a recording.
  struct Stage {
    std::string recordingId;
    // Replaces the previous stage, so an absent value clears the one shown before.
    std::optional<std::string> stage;
    friend bool operator==(const Stage&, const Stage&) = default;
  };
  struct NoteReady {
    std::string noteId;
    std::string title;
    friend bool operator==(const NoteReady&, const NoteReady&) = default;
  };
  struct NoteFailed {
    // When absent or empty, MenuState shows its fallback text instead.
    std::optional<std::string> reason;
    friend bool operator==(const NoteFailed&, const NoteFailed&) = default;
  };
  // Clears a processing job without a result; in other states the machine ignores it.
  struct WatchGaveUp {
    friend bool operator==(const WatchGaveUp&, const WatchGaveUp&) = default;
  };
  // The user dismissed or opened the finished job.
  struct Acknowledged {
    friend bool operator==(const Acknowledged&, const Acknowledged&) = default;
  };
  // Drops the current job whether or not it is finished, unlike Acknowledged.
  struct RecordingStarted {
    friend bool operator==(const RecordingStarted&, const RecordingStarted&) = default;
  };
  // Sign-out.
  struct Cleared {
    friend bool operator==(const Cleared&, const Cleared&) = default;
  };
  using Value = std::variant<Enqueued, UploadStarted, UploadProgress, UploadFailed, Admitted, Stage, NoteReady,
                             NoteFailed, WatchGaveUp, Acknowledged, RecordingStarted, Cleared>;

  // An event of one case: `MeetingJobEvent event = MeetingJobEvent::Admitted{"r1"};`.
  template <class Case>
    requires isVariantAlternative<Case, Value>
  MeetingJobEvent(Case value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  static MeetingJobEvent enqueued(int count) { return Enqueued{count}; }
  static MeetingJobEvent uploadStarted() { return UploadStarted{}; }
  static MeetingJobEvent uploadProgress(double fraction) { return UploadProgress{fraction}; }
  static MeetingJobEvent uploadFailed(std::optional<std::string> tag, int count, bool retryable) {
    return UploadFailed{std::move(tag), count, retryable};
  }
  static MeetingJobEvent admitted(std::string recordingId) { return Admitted{std::move(recordingId)}; }
  static MeetingJobEvent stage(std::string recordingId, std::optional<std::string> stage) {
    return Stage{std::move(recordingId), std::move(stage)};
  }
  static MeetingJobEvent noteReady(std::string noteId, std::string title) {
    return NoteReady{std::move(noteId), std::move(title)};
  }
  static MeetingJobEvent noteFailed(std::optional<std::string> reason) { return NoteFailed{std::move(reason)}; }
  static MeetingJobEvent watchGaveUp() { return WatchGaveUp{}; }
  static MeetingJobEvent acknowledged() { return Acknowledged{}; }
  static MeetingJobEvent recordingStarted() { return RecordingStarted{}; }
  static MeetingJobEvent cleared() { return Cleared{}; }

  const Value& value() const { return value_; }

  // Null when the event is another case. The pointer refers into this event, so it must not
  // outlive it.
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  friend bool operator==(const MeetingJobEvent&, const MeetingJobEvent&) = default;

 private:
  Value value_;
};

}  // namespace kvz
