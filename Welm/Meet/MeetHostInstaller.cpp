/*
 * Puts one manifest text into the host folder of each browser present, after checking that no
 * other user could swap the program it names. install() checks the program's path first, then
 * filters the ids, builds the text and goes through the browsers one by one, so a problem with one
 * browser does not stop the rest. isSafeExecutable() and replaceablePaths() share one walk over
 * the program and its parent folders, which keeps the refusal and its explanation in step. Only
 * the two paths are kept as state; the disk is looked at afresh on each call.
 */
#include "Meet/MeetHostInstaller.h"

#include <algorithm>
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
#include "KVZCore/Text/Utf8.h"
#include "Platform/AtomicFile.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcInstall, "co.quorvanelab.kvz.MeetHostInstall")

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Root counts as well as the effective user, because system folders such as / and /usr belong to
// root and would otherwise fail every program chain.
bool ownedBySafeUser(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// A file that cannot be opened gives nullopt, which compares unequal to any text, so install()
// treats a missing manifest like an outdated one.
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
  // stat follows links, so a linked folder is judged by the owner and mode of its target.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ownedBySafeUser(st) && (st.st_mode & S_IWOTH) == 0;
}

// Whether another user could replace the program through this file or folder.
bool othersCanReplaceThrough(const struct stat& st) {
  // Others may write into a sticky folder (/tmp) without being able to replace our files there.
  const bool othersMayWrite =
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
  // For folders of our own or root's: mode 0775 gives true through the group bit, 0755 gives
  // false, and 1777 gives false because the sticky bit cancels the write bits. A foreign owner
  // gives true whatever the mode, since an owner can change it.
  return !ownedBySafeUser(st) || othersMayWrite;
}

// Calls `visit` with the program, then each folder above it up to the root; false when one of
// them cannot be looked at or the program is no regular file at an absolute path.
template <class Visit>
bool walkProgramChain(const std::filesystem::path& executable, Visit visit) {
  // The parents of a relative path run out in an empty path and never reach the root where the
  // loop below ends.
  if (!executable.is_absolute()) return false;
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Visits happen as the walk goes, so a walk that fails later has already reported some entries;
  // callers must discard them when the result is false.
  visit(executable, st);
  for (std::filesystem::path folder = executable.parent_path();; folder = folder.parent_path()) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
    visit(folder, dir);
    // Tested after the visit so that the root is judged too. The root is its own parent, so
    // without this stop the loop would not end. For /opt/app/bin the visits are /opt/app/bin,
    // /opt/app, /opt and /.
    if (folder == folder.root_path()) return true;
  }
}

}  // namespace

std::filesystem::path MeetHostInstaller::defaultConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  // Without an absolute HOME the result is /.config, so the path is absolute in each case.
  return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/") / ".config";
}

std::filesystem::path MeetHostInstaller::currentExecutable() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  // The empty path given on failure is not absolute, so walkProgramChain() rejects it and
  // install() writes nothing.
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

bool MeetHostInstaller::isSafeExecutable(const std::filesystem::path& executable) {
  bool safe = true;
  const bool walked = walkProgramChain(executable, [&](const std::filesystem::path&, const struct stat& st) {
    safe = safe && !othersCanReplaceThrough(st);
  });
  // Both are needed: a walk that broke off may have found nothing wrong in the part it saw.
  return walked && safe;
}

std::vector<std::filesystem::path> MeetHostInstaller::replaceablePaths(const std::filesystem::path& executable) {
  std::vector<std::filesystem::path> out;
  const bool walked = walkProgramChain(executable, [&](const std::filesystem::path& path, const struct stat& st) {
    if (othersCanReplaceThrough(st)) out.push_back(path);
  });
  // An incomplete walk gives an empty list, so empty alone does not mean that install() will go
  // ahead; isSafeExecutable() decides that.
  return walked ? out : std::vector<std::filesystem::path>{};
}

std::vector<std::string> MeetHostInstaller::install(const std::vector<std::string>& extensionIds) const {
  std::vector<std::string> written;
  const std::string program = executable_.string();
  if (!isSafeExecutable(executable_)) {
    qCWarning(lcInstall, "not installing host manifests: %s could be replaced by another user",
              kvz::MeetSpoolSummary::escaped(program).c_str());
    return written;
  }
  if (!kvz::text::isValidUtf8(program)) {
    qCWarning(lcInstall, "not installing host manifests: the program's path %s is not valid UTF-8",
              kvz::MeetSpoolSummary::escaped(program).c_str());
    return written;
  }
  std::vector<std::string> ids;
  for (const std::string& id : extensionIds) {
    if (kvz::MeetExtensionId::isValid(id)) {
      ids.push_back(id);
    } else {
      qCWarning(lcInstall, "leaving out the extension id \"%s\": not 32 letters a-p",
                kvz::MeetSpoolSummary::escaped(id).c_str());
    }
  }
  // Built once for all browsers and before any folder is created, so having no text leaves the
  // disk untouched.
  const auto text = kvz::MeetHostManifest::text(program, ids);
  if (!text) return written;

  // The loop below would skip each browser anyway; this check gives one log line that says why
  // nothing was written.
  if (!hasBrowserFolder()) {
    qCInfo(lcInstall, "no host manifest written: none of %s has its folder under the configuration folder",
           supportedBrowserNames().c_str());
    return written;
  }
  for (const Browser& browser : browsers) {
    // The browser's own folder must exist already, as the sign that the browser is used here; only
    // the host folder inside it is created.
    if (!std::filesystem::is_directory(configHome_ / browser.browserFolder)) continue;
    const auto folder = hostFolder(browser);
    std::error_code ignored;
    // The error can be ignored because isSafeFolder() next fails for a folder that could not be
    // made.
    std::filesystem::create_directories(folder, ignored);
    if (!isSafeFolder(folder)) {
      // The browser would start whatever someone else put there under our name.
      qCWarning(lcInstall, "not writing the %s host manifest: its folder is writable by others",
                std::string(browser.displayName).c_str());
      continue;
    }
    const auto target = manifestPath(browser);
    // An identical manifest is left alone and not reported, so a second install with the same
    // program and ids returns an empty list.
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
    // symlink_status looks at the link itself, so a manifest that is a dangling link is still
    // found and removed; following it would report nothing there.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) continue;
    std::filesystem::remove(target, error);
    removed.emplace_back(browser.displayName);
  }
  if (!removed.empty()) qCInfo(lcInstall, "host manifest removed for %s", joined(removed).c_str());
  return removed;
}

bool MeetHostInstaller::isInstalled() const {
  std::error_code error;
  // Indexes 0 and 3 are Chrome and Chromium in the browsers table, so reordering that table
  // changes what this answers. Manifests of the other four do not count.
  return std::filesystem::exists(manifestPath(browsers[0]), error) ||
         std::filesystem::exists(manifestPath(browsers[3]), error);
}

bool MeetHostInstaller::hasBrowserFolder() const {
  for (const Browser& browser : browsers) {
    // With an error code, a folder that cannot be looked at counts as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::is_directory(configHome_ / browser.browserFolder, error)) return true;
  }
  return false;
}

std::string MeetHostInstaller::supportedBrowserNames() {
  std::vector<std::string> names;
  for (const Browser& browser : browsers) {
    // "Chrome Beta" is cut at the space to "Chrome", which is already listed and so dropped.
    // "Edge" has no space: find gives npos and substr keeps the whole name.
    const std::string_view name = browser.displayName.substr(0, browser.displayName.find(' '));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return joined(names);
}

}  // namespace welm
