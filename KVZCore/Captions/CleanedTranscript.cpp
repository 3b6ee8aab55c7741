/*
 * Folds newly parsed paragraphs into a list taken by value, then hands back that list with the
 * next free id. The caller has to store both for the following call.
 */
#include "KVZCore/Captions/CleanedTranscript.h"

#include <string>
#include <utility>

#include "KVZCore/Text/Text.h"

namespace kvz::CleanedTranscript {

Appended append(std::vector<CleanedParagraph> paragraphs, const std::vector<LiveCleanupWire::ParsedParagraph>& parsed,
                CleanupSource source, std::int64_t nextID) {
  for (const auto& [speaker, said] : parsed) {
    std::string trimmed = text::trimmed(said);
    if (trimmed.empty()) continue;
    // Comparing the source as well keeps server and on-device text in separate paragraphs.
    if (!paragraphs.empty() && paragraphs.back().speaker == speaker && paragraphs.back().source == source) {
      paragraphs.back().text += " " + trimmed;
      continue;
    }
    paragraphs.push_back({nextID, speaker, std::move(trimmed), source});
    // From an empty list and nextID 1, me "a", me "b", far "c" give id 1 "a b" and id 2 "c", and
    // return 3.
    ++nextID;
  }
  return {std::move(paragraphs), nextID};
}

}  // namespace kvz::CleanedTranscript
