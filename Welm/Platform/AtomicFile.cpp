/*
 * Replaces a file so that readers find either the old content or the new, never a part. The bytes
 * go to a temporary file beside the target, are synced, and take its name by rename. Until the
 * rename a failure leaves the target untouched; an error from the folder steps after it comes with
 * the new content already in place.
 */
#include "Platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace welm {

namespace {

std::string describe(const char* step, int error) { return std::string(step) + ": " + std::strerror(error); }

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { if (fd_ >= 0) ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may be short: after 4 of 10 bytes, the next round sends the remaining 6.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

AtomicFile::Result AtomicFile::write(const std::filesystem::path& target, std::string_view bytes,
                                     const std::string& tempName, mode_t mode) {
  // A bare file name has no parent, hence ".". Sharing the folder keeps the rename within one
  // filesystem.
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string tempPath;
  int fd = -1;
  if (!tempName.empty()) {
    tempPath = (dir / tempName).string();
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  } else {
    tempPath = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // Fills in the X's inside tempPath itself, so the later unlink and rename use the real name.
    fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
  }
  if (fd < 0) return {false, describe("create temporary file", errno)};

  FdCloser closer(fd);
  auto failWith = [&](const char* step) {
    // Saved first, as unlink() may overwrite errno.
    const int error = errno;
    ::unlink(tempPath.c_str());
    return Result{false, describe(step, error)};
  };
  // The umask, mkostemp's 0600 or a leftover file may have given another mode.
  if (::fchmod(fd, mode) != 0) return failWith("set file mode");
  if (!writeAll(fd, bytes)) return failWith("write");
  if (::fsync(fd) != 0) return failWith("fsync");
  // Released first so that the destructor does not close the same number twice.
  if (::close(closer.release()) != 0) return failWith("close");
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return failWith("rename");

  // The rename is durable only once the folder itself is on disk.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return {false, describe("open folder", errno)};
  FdCloser dirCloser(dirFd);
  if (::fsync(dirFd) != 0) return {false, describe("fsync folder", errno)};
  return {};
}

}  // namespace welm
