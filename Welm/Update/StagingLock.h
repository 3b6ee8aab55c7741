#pragma once
// One update at a time per prefix, across processes: an flock on a file beside the prefix that
// guards the staging folder and the archive. The holder alone creates, writes or removes them.
#include <filesystem>
#include <memory>

namespace welm {

class StagingLock {
 public:
  // The lock when no other process holds it; none at once otherwise (never waits).
  static std::unique_ptr<StagingLock> tryTake(const std::filesystem::path& prefix);

  // Removes the lock file and lets go.
  ~StagingLock();
  StagingLock(const StagingLock&) = delete;
  StagingLock& operator=(const StagingLock&) = delete;

 private:
  StagingLock(std::filesystem::path file, int fd);

  std::filesystem::path file_;
  int fd_;
};

}  // namespace welm
