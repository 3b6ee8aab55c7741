#pragma once
// Putting a copy of a finished recording where the developer asked for it.
#include <filesystem>
#include <string>

namespace welm::cli {

// The path made absolute against the current folder, with "." and ".." resolved by name.
std::filesystem::path standardizedPath(const std::string& text);

// Copies `source` to `target`, replacing a file (or link) already there. With `createParents`,
// makes the missing folders above `target` first. A folder at `target` is never removed: the copy
// then fails. When `target` is `source` itself nothing happens, so the only copy is never deleted.
// Throws std::filesystem::filesystem_error.
void copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target, bool createParents);

}  // namespace welm::cli
