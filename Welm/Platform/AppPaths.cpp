/*
 * Finds the app's data folder and creates folder chains for the user alone.
 * makePrivateDirectories() walks from the filesystem root down to the target, making each missing
 * level, and compares existing ones with dataRoot() to decide which it may tighten. A failure
 * throws with the folder it stopped at, leaving the levels already made in place.
 */
#include "Platform/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace welm {

namespace {

std::filesystem::path homeDirectory() {
  // A relative or empty HOME is passed over for the account's entry in the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// True when `path` lies at or below `root` (both absolute, lexically normal).
bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Compares whole components, so /data/Welm2 is not below /data/Welm although the strings share a
  // prefix.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path AppPaths::dataRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The base-directory rules ignore relative values.
  std::filesystem::path base = (xdg != nullptr && xdg[0] == '/') ? std::filesystem::path(xdg)
                                                                 : homeDirectory() / ".local" / "share";
  return (base / "Welm").lexically_normal();
}

void AppPaths::makePrivateDirectories(const std::filesystem::path& dir) {
  const std::filesystem::path target = std::filesystem::absolute(dir).lexically_normal();
  const std::filesystem::path root = dataRoot();
  std::filesystem::path current;
  for (const auto& part : target) {
    current /= part;
    // A trailing slash yields an empty last part, and the root always exists.
    if (part.empty() || current == current.root_path()) continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      // The umask may have taken bits away; the folder must still be usable by its owner.
      if (::chmod(current.c_str(), 0700) != 0) fail("chmod", current, errno);
      continue;
    }
    if (errno != EEXIST) fail("mkdir", current, errno);
    struct stat st {};
    // stat() follows links, so a link to a folder counts as a folder.
    if (::stat(current.c_str(), &st) != 0) fail("stat", current, errno);
    if (!S_ISDIR(st.st_mode)) fail("mkdir", current, ENOTDIR);
    // Parents above the data root keep their mode. Below it 0755 becomes 0700, and so does 02700,
    // since the mask includes the special bits.
    if (isAtOrBelow(current, root) && st.st_uid == ::getuid() && (st.st_mode & 07777) != 0700) {
      if (::chmod(current.c_str(), 0700) != 0) fail("chmod", current, errno);
    }
  }
}

}  // namespace welm
