#pragma once
// Unpacks a signed update archive into an empty staging folder.
#include <cstdint>
#include <filesystem>

namespace welm::secure_extract {

// Only files, folders and symlinks whose path and target stay inside `destination`; no owners, no
// set-id bits; at most `maxBytes` unpacked. Paths are joined to `destination`, the working folder
// never changes. Throws UpdateError on the first offending entry.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
             std::uint64_t maxBytes);

}  // namespace welm::secure_extract
