#pragma once
// One open Meet spool file of a native-host run: every message is appended as one line and synced
// to storage before the host acknowledges it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace welm {

class MeetSpoolWriter {
 public:
  // A spool file never grows past this; later messages are dropped (and logged once).
  static constexpr std::int64_t maxFileBytes = 16 * 1024 * 1024;

  // Creates or opens `path` for appending (0600, a wider existing file tightened; no symbolic
  // link followed, only a regular file). Nothing, logged, when that fails.
  static std::unique_ptr<MeetSpoolWriter> open(const std::filesystem::path& path);

  ~MeetSpoolWriter();
  MeetSpoolWriter(const MeetSpoolWriter&) = delete;
  MeetSpoolWriter& operator=(const MeetSpoolWriter&) = delete;

  enum class AppendResult { appended, fileFull, failed };

  // Appends `line` and a line feed in one append (a line feed first when the file lacks its last
  // one), finishes short writes, cuts a failed append back and syncs. `line` holds no line feed.
  AppendResult append(std::string_view line);

  const std::filesystem::path& path() const { return path_; }

 private:
  MeetSpoolWriter(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
  bool reportedFull_ = false;
};

}  // namespace welm
