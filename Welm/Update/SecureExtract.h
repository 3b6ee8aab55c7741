#pragma once
// Unpacks a signed update archive into an empty staging folder.
#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace welm::secure_extract {

// Only files, folders and symlinks whose path and target stay inside `destination`; no owners, no
// set-id bits; at most `maxBytes` unpacked. Paths are joined to `destination`, the working folder
// never changes. Throws UpdateError on the first offending entry, and one of kind cancelled soon
// after a stop request (between two blocks).
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
             std::uint64_t maxBytes, std::stop_token stop = {});

}  // namespace welm::secure_extract
