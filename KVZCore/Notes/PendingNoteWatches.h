#pragma once
// The stored list of recordings whose note watch has not ended: ids in the order they were added,
// each once, under one defaults key. These rules say what to write; the app reads and writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::PendingNoteWatches {

inline constexpr std::string_view defaultsKey = "kvz.mac.pendingNoteWatches";

// The list with the id appended; none, and nothing to write, when it already holds the id.
std::optional<std::vector<std::string>> adding(const std::vector<std::string>& stored, std::string_view id);

// The list without any entry equal to the id; written back even when nothing was dropped.
std::vector<std::string> removing(std::vector<std::string> stored, std::string_view id);

}  // namespace kvz::PendingNoteWatches
