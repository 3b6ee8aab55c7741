/*
 * Looks up a process's parent and program name in the per-process folders under the root, reading
 * afresh on each call and caching nothing. A process that has exited or an entry that cannot be
 * read yields nullopt.
 */
#include "Detection/ProcessTable.h"

#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

namespace welm {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

// The kernel puts a tab after the key, so the rest of "PPid:\t1234" is "\t1234" and gives 1234,
// while "12x" gives nullopt. Zero passes, because a process without a visible parent reports 0.
std::optional<pid_t> parsePid(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path ProcessTable::processFolder(pid_t pid) const { return root_ / std::to_string(pid); }

std::optional<pid_t> ProcessTable::parentOf(pid_t pid) const {
  if (pid <= 0) return std::nullopt;
  std::ifstream status(processFolder(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    // The name line may hold anything (escaped by the kernel), so only the exact key is read.
    if (line.starts_with("PPid:")) return parsePid(std::string_view(line).substr(5));
  }
  return std::nullopt;
}

std::optional<std::string> ProcessTable::nameOf(pid_t pid) const {
  if (pid <= 0) return std::nullopt;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(processFolder(pid) / "exe", error);
  if (!error && !exe.empty()) {
    std::string target = exe.string();
    // "/usr/bin/app (deleted)" becomes "/usr/bin/app" and then "app".
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    std::string name = std::filesystem::path(target).filename().string();
    if (!name.empty()) return name;
  }
  // The kernel cuts comm to 15 characters, so a longer program name comes back shortened here.
  std::ifstream comm(processFolder(pid) / "comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return std::nullopt;
  return name;
}

}  // namespace welm
