#pragma once
// Copies a file into a new private file (0600) and syncs it to disk before returning.
#include <filesystem>
#include <system_error>

namespace welm {

class PrivateFileCopy {
 public:
  // Copies `source` to `target`, which must not exist yet (a symlink there is not followed). The
  // copy stays in the kernel where it can (copy_file_range). On failure nothing is left at
  // `target` and the error comes back; success is an empty error code. Any thread.
  static std::error_code copy(const std::filesystem::path& source, const std::filesystem::path& target);
};

}  // namespace welm
