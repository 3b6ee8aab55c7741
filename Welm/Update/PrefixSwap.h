#pragma once
// Puts a staged tree in place of the prefix in one step, and back.
#include <filesystem>

namespace welm::prefix_swap {

// Where the staged tree and the archive wait beside the prefix; the old tree ends up in one of them.
std::filesystem::path stagingPath(const std::filesystem::path& prefix);
std::filesystem::path archivePath(const std::filesystem::path& prefix);
std::filesystem::path asidePath(const std::filesystem::path& prefix);
// The file whose lock guards the three (StagingLock).
std::filesystem::path lockPath(const std::filesystem::path& prefix);

// Removes what a killed run left beside the prefix. Only under the staging lock.
void removeLeftovers(const std::filesystem::path& prefix);

// Exchanges `staging` and `prefix` (one atomic exchange; where the file system has none, two renames
// that are undone when the second fails). Returns where the old tree now is. Throws UpdateError with
// the prefix unchanged. `between` runs between the two renames of the fallback (tests' fault point).
std::filesystem::path exchange(const std::filesystem::path& staging, const std::filesystem::path& prefix,
                               bool atomicAllowed = true, void (*between)() = nullptr);

}  // namespace welm::prefix_swap
