#include "Update/StagingLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Update/PrefixSwap.h"

namespace welm {

std::unique_ptr<StagingLock> StagingLock::tryTake(const std::filesystem::path& prefix) {
  const std::filesystem::path file = prefix_swap::lockPath(prefix);
  // The holder removes the file when it lets go, so a lock taken on a file that is no longer the
  // one at the path guards nothing: take the new file instead (a few rounds at most).
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Close-on-exec: a started program must not keep the lock alive through a copy.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return std::unique_ptr<StagingLock>(new StagingLock(file, fd));
    }
    ::close(fd);
  }
  return nullptr;
}

StagingLock::StagingLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}

StagingLock::~StagingLock() {
  ::unlink(file_.c_str());
  ::close(fd_);
}

}  // namespace welm
