#pragma once
// The Meet spool file of one native-host run: created new for the run and written by it alone,
// every message appended as one line and synced to storage before the host acknowledges it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <sys/types.h>

namespace welm {

class MeetSpoolWriter {
 public:
  // A spool file never grows past this; later messages are dropped (and logged once).
  static constexpr std::int64_t maxFileBytes = 16 * 1024 * 1024;

  // How bytes reach the file: ::write, unless a test stands in a failing disk.
  using WriteCall = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

  // Creates `path` as a new file (0600; never an existing file or a symbolic link) and opens it
  // for appending. Nothing when that fails, with errno kept: EEXIST when the name is taken (not
  // logged, the caller tries another), anything else logged.
  static std::unique_ptr<MeetSpoolWriter> create(const std::filesystem::path& path, WriteCall write = {});

  ~MeetSpoolWriter();
  MeetSpoolWriter(const MeetSpoolWriter&) = delete;
  MeetSpoolWriter& operator=(const MeetSpoolWriter&) = delete;

  enum class AppendResult { appended, fileFull, failed };

  // Appends `line` and a line feed, finishes short writes and syncs. A failed append is cut back
  // to the end of the last whole line, so the file keeps whole lines; errno tells why it failed.
  // `line` holds no line feed.
  AppendResult append(std::string_view line);

  const std::filesystem::path& path() const { return path_; }

 private:
  MeetSpoolWriter(std::filesystem::path path, int fd, WriteCall write)
      : path_(std::move(path)), fd_(fd), write_(std::move(write)) {}

  bool writeAll(std::string_view bytes);
  void cutBack();

  std::filesystem::path path_;
  int fd_ = -1;
  WriteCall write_;
  off_t end_ = 0;               // the end of the last whole line written
  bool needsLineFeed_ = false;  // a cut-back failed and left a torn line after end_
  bool reportedFull_ = false;
};

}  // namespace welm
