/*
 * Normalizes output paths and puts a copy in place of an existing file or link.
 */
#include "CLI/OutputCopy.h"

namespace fs = std::filesystem;

namespace welm::cli {

fs::path standardizedPath(const std::string& text) {
  return fs::absolute(fs::path(text)).lexically_normal();
}

void copyReplacing(const fs::path& source, const fs::path& target, bool createParents) {
  if (createParents && target.has_parent_path()) fs::create_directories(target.parent_path());
  std::error_code ec;
  // Looks at the link itself, so a link to nothing still counts as existing and gets removed.
  const auto existing = fs::symlink_status(target, ec);
  if (fs::exists(existing)) {
    if (fs::equivalent(source, target, ec)) return;
    if (!fs::is_directory(existing)) fs::remove(target);
  }
  fs::copy_file(source, target);
}

}  // namespace welm::cli
