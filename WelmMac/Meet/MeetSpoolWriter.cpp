/*
 * Keeps a spool file made of whole lines, even after a crash or a full disk. open() hands out a
 * writer only once the descriptor has passed its checks, and the writer owns that descriptor until
 * it is destroyed. append() measures the file, mends a torn ending, checks the size limit, writes
 * and then syncs, in that order.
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

Q_LOGGING_CATEGORY(lcSpool, "co.quorvanelab.kvz.mac.MeetSpool")

bool writeAll(int fd, const std::string& bytes) {
  // write() may take only part of the bytes, so each round continues after those already written.
  // A result of zero counts as failure, which keeps the loop from spinning.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether a non-empty file's last byte is something other than a line feed: a torn earlier write.
bool lacksFinalLineFeed(int fd, off_t size) {
  if (size <= 0) return false;
  // Starts as a line feed and is trusted only when one byte was read, so a failed read adds no
  // extra line feed.
  char last = '\n';
  ssize_t n = 0;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && last != '\n';
}

}  // namespace

std::unique_ptr<MeetSpoolWriter> MeetSpoolWriter::open(const std::filesystem::path& path) {
  // Read access only for looking at the last byte; O_APPEND puts every write at the end.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    qCCritical(lcSpool, "cannot open the spool file %s: %s", path.filename().c_str(), std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer holds for the very file that will be
  // written even if the path is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    qCCritical(lcSpool, "the spool file %s is not a regular file of this user", path.filename().c_str());
    ::close(fd);
    return nullptr;
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    qCCritical(lcSpool, "cannot make the spool file %s private: %s", path.filename().c_str(), std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<MeetSpoolWriter>(new MeetSpoolWriter(path, fd));
}

MeetSpoolWriter::~MeetSpoolWriter() {
  if (fd_ >= 0) ::close(fd_);
}

MeetSpoolWriter::AppendResult MeetSpoolWriter::append(std::string_view line) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return AppendResult::failed;
  const off_t before = st.st_size;

  std::string bytes;
  // Room for the line feed at the end and the one that may be needed in front.
  bytes.reserve(line.size() + 2);
  if (lacksFinalLineFeed(fd_, before)) bytes += '\n';
  bytes.append(line);
  bytes += '\n';

  // The line feeds count too. With 16777210 bytes in the file, a line of 5 bytes makes 6 and just
  // fits the limit of 16777216; a line of 6 bytes is refused. Nothing is written then, so a
  // shorter line may still fit later.
  if (static_cast<std::int64_t>(before) + static_cast<std::int64_t>(bytes.size()) > maxFileBytes) {
    if (!reportedFull_) qCWarning(lcSpool, "the spool file is full; further messages are dropped");
    reportedFull_ = true;
    return AppendResult::fileFull;
  }
  if (!writeAll(fd_, bytes)) {
    const int error = errno;
    // A partial line would join the next one; take it back so the file stays whole lines.
    if (::ftruncate(fd_, before) != 0) {
      qCWarning(lcSpool, "cannot cut back a failed append: %s", std::strerror(errno));
    }
    // Cutting back and logging may change errno; the caller should see why the write failed.
    errno = error;
    return AppendResult::failed;
  }
  if (::fdatasync(fd_) != 0) return AppendResult::failed;
  return AppendResult::appended;
}

}  // namespace welm
