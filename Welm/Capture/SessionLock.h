#pragma once
// An exclusive flock(2) on a session folder. The capture engine holds one for as long as it records
// a session; listing and recovery take one too and pass over a folder they cannot lock, so a
// session still being recorded (by this process or another) is never recovered under its writer.
#include <filesystem>
#include <optional>

namespace welm {

class SessionLock {
 public:
  // Locks `directory` without waiting; nothing when it cannot be opened or another holder has it.
  static std::optional<SessionLock> tryAcquire(const std::filesystem::path& directory);

  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock();  // unlocks

 private:
  explicit SessionLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace welm
