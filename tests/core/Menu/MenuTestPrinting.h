/*
 * Gives GoogleTest printers for the menu's values, so a failed comparison shows fields instead of
 * raw bytes. GoogleTest finds them by argument-dependent lookup, which is why they stand in the
 * namespace of the types they print. They are inline because several test sources include them.
 */
#pragma once
// Readable test failures for the menu's values: the case and its fields.
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "KVZCore/Menu/MeetingJob.h"
#include "KVZCore/Menu/MenuModel.h"
#include "KVZCore/Permissions/FixIt.h"

namespace kvz {

// The last branch takes whatever is left, which is the failed job. A new kind of job would land
// there and compile only if it had a reason and a retryable field.
inline void PrintTo(const MeetingJob& job, std::ostream* out) {
  std::visit(
      [out](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        // The branches need if constexpr: a plain if would compile every branch for every kind,
        // and a queued job has no fraction to read.
        if constexpr (std::is_same_v<C, MeetingJob::Queued>) {
          *out << "queued(" << c.count << ", " << c.failureTag.value_or("-") << ")";
        } else if constexpr (std::is_same_v<C, MeetingJob::Uploading>) {
          *out << "uploading(" << (c.fraction ? std::to_string(*c.fraction) : "-") << ")";
        } else if constexpr (std::is_same_v<C, MeetingJob::Processing>) {
          *out << "processing(" << c.recordingId << ", " << c.stage.value_or("-") << ")";
        } else if constexpr (std::is_same_v<C, MeetingJob::Ready>) {
          *out << "ready(" << c.noteId << ", " << c.title << ")";
        } else {
          *out << "failed(" << c.reason.value_or("-") << ", " << c.retryable << ")";
        }
      },
      job.value());
}

inline void PrintTo(FixIt fixIt, std::ostream* out) { *out << id(fixIt); }

// Absent texts print as "-" and an absent silence warning as -1. A field added to the model should
// be added here too, or a mismatch in it would print two identical models.
inline void PrintTo(const MenuModel& m, std::ostream* out) {
  *out << "{stage " << static_cast<int>(m.stage) << ", title " << m.statusTitle.value_or("-") << ", detail "
       << m.statusDetail.value_or("-") << ", note " << m.openableNoteId.value_or("-") << " "
       << m.openNoteLabel.value_or("-") << ", retry " << m.showsRetry << ", fix-its";
  for (const FixIt fixIt : m.fixIts) *out << " " << id(fixIt);
  *out << ", silence " << (m.silenceWarning ? static_cast<int>(*m.silenceWarning) : -1) << ", button "
       << m.recordButtonTitle << (m.isStopButton ? " (stop)" : "") << ", empty "
       << m.recentNotesEmptyText.value_or("-") << ", fallback " << m.needsInAppNoteFallback
       << ", sign-in while recording " << m.signInWhileRecording << "}";
}

}  // namespace kvz
