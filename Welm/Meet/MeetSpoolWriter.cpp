/*
 * Appends lines to one newly created file and keeps track of where its valid content ends. append
 * checks the size cap, writes through writeAll and then moves end_ forward; when writing fails,
 * cutBack returns the file to end_ or, failing that, marks the torn rest for the next append to
 * close.
 */
#include "Meet/MeetSpoolWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSpool, "co.quorvanelab.kvz.MeetSpool")

}  // namespace

std::unique_ptr<MeetSpoolWriter> MeetSpoolWriter::create(const std::filesystem::path& path, WriteCall write) {
  // O_EXCL: no other run, and no link planted in the folder, can be the file we write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error != EEXIST) {
      qCCritical(lcSpool, "cannot create the spool file %s: %s", path.filename().c_str(), std::strerror(error));
    }
    // Logging may have changed errno, and openWriter reads it to decide on another name.
    errno = error;
    return nullptr;
  }
  if (!write) write = [](int to, const char* data, std::size_t size) { return ::write(to, data, size); };
  return std::unique_ptr<MeetSpoolWriter>(new MeetSpoolWriter(path, fd, std::move(write)));
}

MeetSpoolWriter::~MeetSpoolWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool MeetSpoolWriter::writeAll(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write_(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of zero bytes sets no errno and would repeat forever here, so it is turned into an
    // error.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void MeetSpoolWriter::cutBack() {
  // The file is this run's alone, so everything after end_ is the failed append's.
  if (::ftruncate(fd_, end_) == 0) return;
  qCWarning(lcSpool, "cannot cut back a failed append: %s", std::strerror(errno));
  struct stat st {};
  // If end_ is 100 and 30 torn bytes cannot be cut, end_ becomes 130 and the next append starts
  // with a line feed. O_APPEND places writes at the file's end, so no seek is needed in either
  // case.
  if (::fstat(fd_, &st) == 0 && st.st_size > end_) {
    end_ = st.st_size;
    needsLineFeed_ = true;  // end the torn line so that it cannot swallow the next one
  }
}

MeetSpoolWriter::AppendResult MeetSpoolWriter::append(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 2);
  if (needsLineFeed_) bytes += '\n';
  bytes.append(line);
  bytes += '\n';

  if (static_cast<std::int64_t>(end_) + static_cast<std::int64_t>(bytes.size()) > maxFileBytes) {
    if (!reportedFull_) qCWarning(lcSpool, "the spool file is full; further messages are dropped");
    reportedFull_ = true;
    return AppendResult::fileFull;
  }
  if (!writeAll(bytes)) {
    const int error = errno;
    cutBack();
    errno = error;
    return AppendResult::failed;
  }
  end_ += static_cast<off_t>(bytes.size());
  // Cleared after a full write and not before, so a further failed append still leaves the torn
  // line to be ended.
  needsLineFeed_ = false;
  if (::fdatasync(fd_) != 0) return AppendResult::failed;
  return AppendResult::appended;
}

}  // namespace welm
