#include "KVZCore/Captions/MacCleanedTranscript.h"

#include <string>
#include <utility>

#include "KVZCore/Text/Text.h"

namespace kvz::MacCleanedTranscript {

Appended append(std::vector<MacCleanedParagraph> paragraphs, const std::vector<MacLiveCleanupWire::ParsedParagraph>& parsed,
                MacCleanupSource source, std::int64_t nextID) {
  for (const auto& [speaker, said] : parsed) {
    std::string trimmed = text::trimmed(said);
    if (trimmed.empty()) continue;
    if (!paragraphs.empty() && paragraphs.back().speaker == speaker && paragraphs.back().source == source) {
      paragraphs.back().text += " " + trimmed;
      continue;
    }
    paragraphs.push_back({nextID, speaker, std::move(trimmed), source});
    ++nextID;
  }
  return {std::move(paragraphs), nextID};
}

}  // namespace kvz::MacCleanedTranscript
