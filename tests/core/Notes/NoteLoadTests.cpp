/*
 * Covers the path from a fetch result to what the note window shows: the fetch becomes a view
 * state, a processing state gets its wording, and the state decides whether to fetch again. The
 * last test checks equality of view states, which the other expectations here rely on.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteLoad.h"

using kvz::ActionItem;
using kvz::NoteFetch;
using kvz::NoteViewState;
using kvz::NoteDetail;
namespace load = kvz::NoteLoad;

namespace {

// Built afresh on each call, so two states holding it are equal only if notes compare by value.
NoteDetail sampleNote() {
  NoteDetail note{.id = "n", .title = "주간 회의"};
  note.actionItems.push_back(ActionItem{"a1", "자료 정리", false, 1, "2B"});
  return note;
}

// A failure message is trimmed, and one with nothing left gets the general text, so the window
// does not show an empty error. A missing note has its own text. The processing stage passes
// through unchanged, and a missing stage stays missing.
TEST(NoteLoad, TurnsEachFetchIntoAViewState) {
  struct Case {
    const char* name;
    NoteFetch fetch;
    NoteViewState expected;
  };
  const Case cases[] = {
      {"note", {NoteFetch::Note{sampleNote()}}, {NoteViewState::Loaded{sampleNote()}}},
      {"processing with stage", {NoteFetch::StillProcessing{"summarizing"}},
       {NoteViewState::Processing{"summarizing"}}},
      {"processing without stage", {NoteFetch::StillProcessing{}}, {NoteViewState::Processing{}}},
      {"blank failure", {NoteFetch::Failed{"  \n"}}, {NoteViewState::Failed{"회의록을 불러오지 못했어요"}}},
      {"empty failure", {NoteFetch::Failed{""}}, {NoteViewState::Failed{"회의록을 불러오지 못했어요"}}},
      {"failure trimmed", {NoteFetch::Failed{" x "}}, {NoteViewState::Failed{"x"}}},
      {"not found", {NoteFetch::NotFound{}}, {NoteViewState::Failed{"이 회의록을 찾을 수 없어요"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load::state(c.fetch), c.expected);
  }
}

// Stages match exactly, case included: "Summarizing" gets the same general hint as an unknown
// stage or none. The title does not depend on the stage.
TEST(NoteLoad, ProcessingCopyUsesTheMenuStageTextOrTheHint) {
  struct Case {
    std::optional<std::string> stage;
    const char* detail;
  };
  const Case cases[] = {
      {"transcribing", "말을 글로 옮기고 있어요"},
      {"correcting", "잘못 들은 말을 고치고 있어요"},
      {"summarizing", "요약하고 할 일을 뽑고 있어요"},
      {"uploading", "다 되면 이 창에서 바로 보여드려요."},
      {"Summarizing", "다 되면 이 창에서 바로 보여드려요."},
      {std::nullopt, "다 되면 이 창에서 바로 보여드려요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage.value_or("<none>"));
    const auto copy = load::processingCopy(c.stage);
    EXPECT_EQ(copy.title, "회의록을 만들고 있어요");
    EXPECT_EQ(copy.detail, c.detail);
  }
}

// Loading gives no interval either; only a state that came back as Processing schedules another
// fetch, with or without a stage.
TEST(NoteLoad, RefreshesOnlyWhileProcessing) {
  const std::vector<std::pair<NoteViewState, std::optional<double>>> cases{
      {{NoteViewState::Processing{}}, 5.0},
      {{NoteViewState::Processing{"transcribing"}}, 5.0},
      {{NoteViewState::Loaded{sampleNote()}}, std::nullopt},
      {{NoteViewState::Failed{"x"}}, std::nullopt},
      {{NoteViewState::Loading{}}, std::nullopt},
      {{NoteViewState::NothingSelected{}}, std::nullopt},
      {{NoteViewState::Blank{}}, std::nullopt},
  };
  for (const auto& [state, interval] : cases) {
    // Traces the position of the held alternative, so both Processing rows print the same number.
    SCOPED_TRACE(state.value.index());
    EXPECT_EQ(load::refreshInterval(state), interval);
  }
}

// Each change touches one nested field of a copy. If equality skipped such a field, a ticked item
// or a new owner would look like no change.
TEST(NoteViewState, LoadedStatesCompareTheWholeNote) {
  const NoteViewState loaded{NoteViewState::Loaded{sampleNote()}};
  EXPECT_EQ(loaded, (NoteViewState{NoteViewState::Loaded{sampleNote()}}));

  NoteDetail ticked = sampleNote();
  ticked.actionItems[0].checked = true;
  EXPECT_NE(loaded, (NoteViewState{NoteViewState::Loaded{ticked}}));

  NoteDetail renamedOwner = sampleNote();
  renamedOwner.actionItems[0].ownerSpeakerLabel = "2C";
  EXPECT_NE(loaded, (NoteViewState{NoteViewState::Loaded{renamedOwner}}));

  NoteDetail withSuggestion = sampleNote();
  withSuggestion.nameSuggestions = std::vector<std::string>{"김 팀장"};
  EXPECT_NE(loaded, (NoteViewState{NoteViewState::Loaded{withSuggestion}}));

  EXPECT_EQ((NoteViewState{NoteViewState::Processing{}}), (NoteViewState{NoteViewState::Processing{}}));
  // No stage and an empty stage are different states.
  EXPECT_NE((NoteViewState{NoteViewState::Processing{}}), (NoteViewState{NoteViewState::Processing{""}}));
}

}  // namespace
