/*
 * Checks the single decision made after each status poll: keep polling, give up, report failure or
 * hand over the finished note's id.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteReadyPoll.h"

namespace poll = kvz::NoteReadyPoll;
using kvz::RecordingStatus;
using Reason = kvz::RecordingStatusView::FailureReason;

namespace {

TEST(NoteReadyPoll, DecidesFromStatusNoteIdReasonAndElapsedTime) {
  struct Case {
    const char* name;
    RecordingStatus status;
    std::optional<std::string> noteId;
    std::optional<Reason> reason;
    double elapsed;
    poll::Step expected;
  };
  // The limit is inclusive: 1799.9 polls on and 1800 gives up. A finished note beats the limit, so
  // it is still ready at 5000. Done without a usable id counts as unfinished and is subject to the
  // limit; only an absent or empty id is unusable, as a single space passes through untrimmed. NaN
  // elapsed does not count as reaching the limit. A failure carries the reason's second string, or
  // nothing when there is no reason.
  const Case cases[] = {
      {"processing early", RecordingStatus::processing, std::nullopt, std::nullopt, 10, poll::KeepPolling{}},
      {"uploading at limit", RecordingStatus::uploading, std::nullopt, std::nullopt, 1800, poll::GiveUp{}},
      {"processing just below", RecordingStatus::processing, std::nullopt, std::nullopt, 1799.9, poll::KeepPolling{}},
      {"NaN elapsed", RecordingStatus::processing, std::nullopt, std::nullopt, std::nan(""), poll::KeepPolling{}},
      {"failed with reason", RecordingStatus::failed, std::nullopt, Reason{"asr", "too quiet"}, 5,
       poll::Failed{"too quiet"}},
      {"cancelled without reason", RecordingStatus::cancelled, std::nullopt, std::nullopt, 5, poll::Failed{}},
      {"done with note", RecordingStatus::done, "n1", std::nullopt, 5000, poll::Ready{"n1"}},
      {"done with blank-looking id", RecordingStatus::done, " ", std::nullopt, 5, poll::Ready{" "}},
      {"done without note", RecordingStatus::done, std::nullopt, std::nullopt, 5, poll::KeepPolling{}},
      {"done with empty note late", RecordingStatus::done, "", std::nullopt, 1800, poll::GiveUp{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(poll::step(c.status, c.noteId, c.reason, c.elapsed), c.expected);
  }
}

}  // namespace
