#pragma once
// The one meeting job the menu follows: the latest recording on its way from the upload queue
// through the backend's processing to a finished note. No job is an absent optional.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "KVZCore/Menu/VariantAlternative.h"

namespace kvz {

class MeetingJob {
 public:
  // Recordings wait in the upload queue; `failureTag` is the last failed attempt's code.
  struct Queued {
    int count = 0;
    std::optional<std::string> failureTag;
    friend bool operator==(const Queued&, const Queued&) = default;
  };
  // The file is being sent; no fraction until the first progress report, else within 0...1.
  struct Uploading {
    std::optional<double> fraction;
    friend bool operator==(const Uploading&, const Uploading&) = default;
  };
  // The backend has the recording and is writing the note; `stage` when the backend names it.
  struct Processing {
    std::string recordingId;
    std::optional<std::string> stage;
    friend bool operator==(const Processing&, const Processing&) = default;
  };
  struct Ready {
    std::string noteId;
    std::string title;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Failed {
    std::optional<std::string> reason;
    bool retryable = false;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Value = std::variant<Queued, Uploading, Processing, Ready, Failed>;

  // A job of one case: `MeetingJob job = MeetingJob::Ready{"n1", "Weekly"};`.
  template <class Case>
    requires isVariantAlternative<Case, Value>
  MeetingJob(Case value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  static MeetingJob queued(int count, std::optional<std::string> failureTag = std::nullopt) {
    return Queued{count, std::move(failureTag)};
  }
  static MeetingJob uploading(std::optional<double> fraction = std::nullopt) { return Uploading{fraction}; }
  static MeetingJob processing(std::string recordingId, std::optional<std::string> stage = std::nullopt) {
    return Processing{std::move(recordingId), std::move(stage)};
  }
  static MeetingJob ready(std::string noteId, std::string title) {
    return Ready{std::move(noteId), std::move(title)};
  }
  static MeetingJob failed(std::optional<std::string> reason, bool retryable) {
    return Failed{std::move(reason), retryable};
  }

  const Value& value() const { return value_; }

  // The case's values when the job is in case `Case`, else null: `job.as<MeetingJob::Ready>()`.
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  // `ready` and `failed`: the two states an acknowledgement clears.
  bool isFinished() const { return as<Ready>() != nullptr || as<Failed>() != nullptr; }

  // Same case and equal values; a NaN fraction equals nothing.
  friend bool operator==(const MeetingJob&, const MeetingJob&) = default;

 private:
  Value value_;
};

}  // namespace kvz
