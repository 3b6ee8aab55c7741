#include "KVZCore/Notes/MacNoteLoad.h"

#include <type_traits>

#include "KVZCore/Menu/MacMenuCopy.h"
#include "KVZCore/Notes/MacNoteCopy.h"
#include "KVZCore/Text/Text.h"

namespace kvz::MacNoteLoad {

MacNoteViewState state(const MacNoteFetch& fetch) {
  return std::visit(
      [](const auto& f) -> MacNoteViewState {
        using Case = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<Case, MacNoteFetch::Note>) {
          return {MacNoteViewState::Loaded{f.note}};
        } else if constexpr (std::is_same_v<Case, MacNoteFetch::StillProcessing>) {
          return {MacNoteViewState::Processing{f.stage}};
        } else if constexpr (std::is_same_v<Case, MacNoteFetch::Failed>) {
          std::string message = text::trimmed(f.message);
          if (message.empty()) message = MacNoteCopy::loadFailed;
          return {MacNoteViewState::Failed{std::move(message)}};
        } else {
          return {MacNoteViewState::Failed{std::string(MacNoteCopy::notFound)}};
        }
      },
      fetch.value);
}

ProcessingCopy processingCopy(const std::optional<std::string>& stage) {
  std::optional<std::string> stageText = MacMenuCopy::stage(stage);
  return {std::string(MacMenuCopy::processingTitle),
          stageText ? std::move(*stageText) : std::string(MacNoteCopy::processingHint)};
}

std::optional<double> refreshInterval(const MacNoteViewState& state) {
  if (std::holds_alternative<MacNoteViewState::Processing>(state.value)) return 5.0;
  return std::nullopt;
}

}  // namespace kvz::MacNoteLoad
