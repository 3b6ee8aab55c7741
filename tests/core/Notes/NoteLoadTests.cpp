#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/MacNoteLoad.h"

using kvz::ActionItem;
using kvz::MacNoteFetch;
using kvz::MacNoteViewState;
using kvz::NoteDetail;
namespace load = kvz::MacNoteLoad;

namespace {

NoteDetail sampleNote() {
  NoteDetail note{.id = "n", .title = "주간 회의"};
  note.actionItems.push_back(ActionItem{"a1", "자료 정리", false, 1, "2B"});
  return note;
}

TEST(MacNoteLoad, TurnsEachFetchIntoAViewState) {
  struct Case {
    const char* name;
    MacNoteFetch fetch;
    MacNoteViewState expected;
  };
  const Case cases[] = {
      {"note", {MacNoteFetch::Note{sampleNote()}}, {MacNoteViewState::Loaded{sampleNote()}}},
      {"processing with stage", {MacNoteFetch::StillProcessing{"summarizing"}},
       {MacNoteViewState::Processing{"summarizing"}}},
      {"processing without stage", {MacNoteFetch::StillProcessing{}}, {MacNoteViewState::Processing{}}},
      {"blank failure", {MacNoteFetch::Failed{"  \n"}}, {MacNoteViewState::Failed{"회의록을 불러오지 못했어요"}}},
      {"empty failure", {MacNoteFetch::Failed{""}}, {MacNoteViewState::Failed{"회의록을 불러오지 못했어요"}}},
      {"failure trimmed", {MacNoteFetch::Failed{" x "}}, {MacNoteViewState::Failed{"x"}}},
      {"not found", {MacNoteFetch::NotFound{}}, {MacNoteViewState::Failed{"이 회의록을 찾을 수 없어요"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load::state(c.fetch), c.expected);
  }
}

TEST(MacNoteLoad, ProcessingCopyUsesTheMenuStageTextOrTheHint) {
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

TEST(MacNoteLoad, RefreshesOnlyWhileProcessing) {
  const std::vector<std::pair<MacNoteViewState, std::optional<double>>> cases{
      {{MacNoteViewState::Processing{}}, 5.0},
      {{MacNoteViewState::Processing{"transcribing"}}, 5.0},
      {{MacNoteViewState::Loaded{sampleNote()}}, std::nullopt},
      {{MacNoteViewState::Failed{"x"}}, std::nullopt},
      {{MacNoteViewState::Loading{}}, std::nullopt},
      {{MacNoteViewState::NothingSelected{}}, std::nullopt},
      {{MacNoteViewState::Blank{}}, std::nullopt},
  };
  for (const auto& [state, interval] : cases) {
    SCOPED_TRACE(state.value.index());
    EXPECT_EQ(load::refreshInterval(state), interval);
  }
}

TEST(MacNoteViewState, LoadedStatesCompareTheWholeNote) {
  const MacNoteViewState loaded{MacNoteViewState::Loaded{sampleNote()}};
  EXPECT_EQ(loaded, (MacNoteViewState{MacNoteViewState::Loaded{sampleNote()}}));

  NoteDetail ticked = sampleNote();
  ticked.actionItems[0].checked = true;
  EXPECT_NE(loaded, (MacNoteViewState{MacNoteViewState::Loaded{ticked}}));

  NoteDetail renamedOwner = sampleNote();
  renamedOwner.actionItems[0].ownerSpeakerLabel = "2C";
  EXPECT_NE(loaded, (MacNoteViewState{MacNoteViewState::Loaded{renamedOwner}}));

  NoteDetail withSuggestion = sampleNote();
  withSuggestion.nameSuggestions = std::vector<std::string>{"김 팀장"};
  EXPECT_NE(loaded, (MacNoteViewState{MacNoteViewState::Loaded{withSuggestion}}));

  EXPECT_EQ((MacNoteViewState{MacNoteViewState::Processing{}}), (MacNoteViewState{MacNoteViewState::Processing{}}));
  EXPECT_NE((MacNoteViewState{MacNoteViewState::Processing{}}), (MacNoteViewState{MacNoteViewState::Processing{""}}));
}

}  // namespace
