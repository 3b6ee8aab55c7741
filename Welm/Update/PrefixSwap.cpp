/*
 * Swaps a staged tree with the installed one, using working paths that are hidden siblings of the
 * prefix. The caller gets back the place where the old tree ended up, and can pass that as the
 * staging tree to swap back.
 */
#include "Update/PrefixSwap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>

#include "Update/UpdateError.h"

namespace welm::prefix_swap {

namespace fs = std::filesystem;

namespace {

// For /opt/welm, with or without a trailing slash, the staging suffix gives
// /opt/.welm.update-staging.
fs::path beside(const fs::path& prefix, const char* suffix) {
  const fs::path normal = prefix.lexically_normal();
  const fs::path folder = normal.filename().empty() ? normal.parent_path() : normal;
  return folder.parent_path() / ("." + folder.filename().string() + suffix);
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

fs::path stagingPath(const fs::path& prefix) { return beside(prefix, ".update-staging"); }
fs::path archivePath(const fs::path& prefix) { return beside(prefix, ".update-archive"); }
fs::path asidePath(const fs::path& prefix) { return beside(prefix, ".update-old"); }
fs::path lockPath(const fs::path& prefix) { return beside(prefix, ".update-lock"); }

void removeLeftovers(const fs::path& prefix) {
  std::error_code ignored;
  for (const fs::path& path : {stagingPath(prefix), archivePath(prefix), asidePath(prefix)}) {
    fs::remove_all(path, ignored);
  }
}

fs::path exchange(const fs::path& staging, const fs::path& prefix, bool atomicAllowed, void (*between)()) {
  if (atomicAllowed) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) == 0) return staging;
    // These three errors mean the exchange is not supported here, so the renames below take over;
    // another error ends the attempt with nothing moved.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      throw UpdateError("cannot put the update in place: " + errnoText());
    }
  }
  // Swapping back moves the tree that waits in the aside place, so the aside place moves over.
  const fs::path aside = staging == asidePath(prefix) ? stagingPath(prefix) : asidePath(prefix);
  // A non-empty folder already at the aside place makes this rename fail, so leftovers have to be
  // gone first.
  if (std::rename(prefix.c_str(), aside.c_str()) != 0) {
    throw UpdateError("cannot put the update in place: " + errnoText());
  }
  try {
    if (between != nullptr) between();
    if (std::rename(staging.c_str(), prefix.c_str()) != 0) {
      throw UpdateError("cannot put the update in place: " + errnoText());
    }
  } catch (...) {
    // Also reached when the hook throws: the old tree returns to the prefix before the error goes
    // on.
    std::rename(aside.c_str(), prefix.c_str());
    throw;
  }
  return aside;
}

}  // namespace welm::prefix_swap
