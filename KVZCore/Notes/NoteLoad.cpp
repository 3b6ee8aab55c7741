/*
 * Maps each fetch outcome to a view state and supplies the texts and the refetch delay that go
 * with it. A caller can fetch, convert with state, and ask refreshInterval whether to fetch again;
 * loaded and failed states end that cycle.
 */
#include "KVZCore/Notes/NoteLoad.h"

#include <type_traits>

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Text/Text.h"

namespace kvz::NoteLoad {

NoteViewState state(const NoteFetch& fetch) {
  return std::visit(
      [](const auto& f) -> NoteViewState {
        using Case = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<Case, NoteFetch::Note>) {
          return {NoteViewState::Loaded{f.note}};
        } else if constexpr (std::is_same_v<Case, NoteFetch::StillProcessing>) {
          return {NoteViewState::Processing{f.stage}};
        } else if constexpr (std::is_same_v<Case, NoteFetch::Failed>) {
          std::string message = text::trimmed(f.message);
          // A message that trims to nothing would leave the failure blank, so the generic text
          // steps in.
          if (message.empty()) message = NoteCopy::loadFailed;
          return {NoteViewState::Failed{std::move(message)}};
        } else {
          // Takes whatever alternative is left, here NotFound. A new alternative in NoteFetch
          // would compile and land here as well.
          return {NoteViewState::Failed{std::string(NoteCopy::notFound)}};
        }
      },
      fetch.value);
}

ProcessingCopy processingCopy(const std::optional<std::string>& stage) {
  std::optional<std::string> stageText = MenuCopy::stage(stage);
  return {std::string(MenuCopy::processingTitle),
          stageText ? std::move(*stageText) : std::string(NoteCopy::processingHint)};
}

std::optional<double> refreshInterval(const NoteViewState& state) {
  if (std::holds_alternative<NoteViewState::Processing>(state.value)) return 5.0;
  return std::nullopt;
}

}  // namespace kvz::NoteLoad
