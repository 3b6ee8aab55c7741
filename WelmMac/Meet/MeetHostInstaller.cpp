/*
 * Writes the manifest that lets a browser start this executable as its native messaging host, and
 * takes it away again. Installing first checks the executable, then filters the extension ids and
 * builds one text, which goes to each browser whose configuration folder exists. Two paths fixed
 * at construction, the configuration home and the executable, drive everything; the state of the
 * installation lives on disk alone. The returned names are the browsers whose manifest was
 * changed, not those that have one.
 */
#include "Meet/MeetHostInstaller.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "KVZCore/Meet/MeetExtensionId.h"
#include "KVZCore/Meet/MeetHostManifest.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"
#include "Platform/AtomicFile.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcInstall, "co.quorvanelab.kvz.mac.MeetHostInstall")

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Root counts as well as the current user: system-wide installs belong to root, which could
// replace our files anyway.
bool ownedBySafeUser(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// A file that cannot be opened gives nothing, which differs from an empty string, so install() can
// tell a missing manifest from an empty one.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A host folder anybody may write to (and replace our manifest in) gets none. Group write is
// left alone: desktops with a private group per user create folders with it.
bool isSafeFolder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ownedBySafeUser(st) && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::filesystem::path MeetHostInstaller::defaultConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored, as if the variable were unset; otherwise the result would depend
  // on the working directory.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/") / ".config";
}

std::filesystem::path MeetHostInstaller::currentExecutable() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  // An empty path is not absolute, so isSafeExecutable() turns it down and install() then writes
  // nothing.
  return error ? std::filesystem::path() : path;
}

MeetHostInstaller::MeetHostInstaller(std::filesystem::path configHome, std::filesystem::path executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

MeetHostInstaller::MeetHostInstaller() : MeetHostInstaller(defaultConfigHome(), currentExecutable()) {}

std::filesystem::path MeetHostInstaller::hostFolder(const Browser& browser) const {
  return configHome_ / browser.browserFolder / "NativeMessagingHosts";
}

std::filesystem::path MeetHostInstaller::manifestPath(const Browser& browser) const {
  return hostFolder(browser) / kvz::MeetHostManifest::fileName;
}

// Write access to a parent folder is enough to swap the file below it, so the file and every
// folder up to the root are checked. Unlike isSafeFolder(), this refuses group write too: a folder
// of mode 0775 fails, while a root-owned one of mode 01777 passes because of its sticky bit.
bool MeetHostInstaller::isSafeExecutable(const std::filesystem::path& executable) {
  if (!executable.is_absolute()) return false;
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!ownedBySafeUser(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  for (std::filesystem::path folder = executable.parent_path();; folder = folder.parent_path()) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
    // Others may write into a sticky folder (/tmp) without being able to replace our files there.
    const bool othersCanReplace = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (dir.st_mode & S_ISVTX) == 0;
    if (!ownedBySafeUser(dir) || othersCanReplace) return false;
    // The parent of the root is the root itself, so without this exit the loop would not end.
    if (folder == folder.root_path()) return true;
  }
}

std::vector<std::string> MeetHostInstaller::install(const std::vector<std::string>& extensionIds) const {
  std::vector<std::string> written;
  if (!isSafeExecutable(executable_)) {
    qCWarning(lcInstall, "not installing host manifests: %s could be replaced by another user", executable_.c_str());
    return written;
  }
  std::vector<std::string> ids;
  for (const std::string& id : extensionIds) {
    // One malformed id is logged and left out; the valid ones still go into the manifest. The id
    // is escaped for the log because it may hold any characters.
    if (kvz::MeetExtensionId::isValid(id)) {
      ids.push_back(id);
    } else {
      qCWarning(lcInstall, "leaving out the extension id \"%s\": not 32 letters a-p",
                kvz::MeetSpoolSummary::escaped(id).c_str());
    }
  }
  const auto text = kvz::MeetHostManifest::text(executable_.string(), ids);
  if (!text) return written;

  for (const Browser& browser : browsers) {
    // Only the browser's own folder shows that it has been used here. Checking it first keeps
    // create_directories() from making configuration folders for browsers that are absent.
    if (!std::filesystem::is_directory(configHome_ / browser.browserFolder)) continue;
    const auto folder = hostFolder(browser);
    // The error needs no handling of its own: if the folder could not be made, isSafeFolder()
    // fails to find it and the browser is skipped.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!isSafeFolder(folder)) {
      // The browser would start whatever someone else put there under our name.
      qCWarning(lcInstall, "not writing the %s host manifest: its folder is writable by others",
                std::string(browser.displayName).c_str());
      continue;
    }
    const auto target = manifestPath(browser);
    // An up-to-date manifest is neither rewritten nor reported, so a repeated install returns an
    // empty list. A missing file never equals the text and is written.
    if (readFile(target) == *text) continue;
    const auto result = AtomicFile::write(target, *text, {}, 0644);
    if (!result) {
      qCCritical(lcInstall, "could not write the %s host manifest: %s", std::string(browser.displayName).c_str(),
                 result.error.c_str());
      continue;
    }
    ::chmod(target.c_str(), 0644);
    written.emplace_back(browser.displayName);
  }
  if (!written.empty()) qCInfo(lcInstall, "host manifest installed for %s", joined(written).c_str());
  return written;
}

std::vector<std::string> MeetHostInstaller::removeAll() const {
  std::vector<std::string> removed;
  for (const Browser& browser : browsers) {
    const auto target = manifestPath(browser);
    std::error_code error;
    // Looks at the entry itself, not at what it points to, so a dangling symbolic link is found
    // too; remove() then deletes the link and leaves its target alone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) continue;
    std::filesystem::remove(target, error);
    removed.emplace_back(browser.displayName);
  }
  if (!removed.empty()) qCInfo(lcInstall, "host manifest removed for %s", joined(removed).c_str());
  return removed;
}

bool MeetHostInstaller::isInstalled() const {
  std::error_code error;
  return std::filesystem::exists(manifestPath(browsers[0]), error) ||
         std::filesystem::exists(manifestPath(browsers[3]), error);
}

}  // namespace welm
