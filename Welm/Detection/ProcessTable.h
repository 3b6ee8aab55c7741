#pragma once
// The process table as /proc shows it: a process's parent and its program's name. The root is
// injectable so tests read a fixture tree. Any thread; reads the files on every call.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace welm {

class ProcessTable {
 public:
  explicit ProcessTable(std::filesystem::path root = "/proc") : root_(std::move(root)) {}

  // The "PPid:" of the process's status; none when it cannot be read.
  std::optional<pid_t> parentOf(pid_t pid) const;
  // The last component of the exe link (without the " (deleted)" an upgrade leaves), else comm
  // (exe links of other users' processes are unreadable); none when neither can be read.
  std::optional<std::string> nameOf(pid_t pid) const;

 private:
  std::filesystem::path processFolder(pid_t pid) const;

  std::filesystem::path root_;
};

}  // namespace welm
