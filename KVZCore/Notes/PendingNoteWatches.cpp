/*
 * Computes the next stored list from the current one, matching ids by canonical equivalence, so
 * two Unicode spellings of one id count as the same watch.
 */
#include "KVZCore/Notes/PendingNoteWatches.h"

#include <algorithm>

#include "KVZCore/Text/Text.h"

namespace kvz::PendingNoteWatches {

std::optional<std::vector<std::string>> adding(const std::vector<std::string>& stored, std::string_view id) {
  const bool present = std::any_of(stored.begin(), stored.end(),
                                   [&](const std::string& entry) { return text::canonicallyEqual(entry, id); });
  if (present) return std::nullopt;
  std::vector<std::string> list = stored;
  list.emplace_back(id);
  return list;
}

std::vector<std::string> removing(std::vector<std::string> stored, std::string_view id) {
  // Erases every match, so a stored list that already held duplicates is cleared too.
  std::erase_if(stored, [&](const std::string& entry) { return text::canonicallyEqual(entry, id); });
  return stored;
}

}  // namespace kvz::PendingNoteWatches
