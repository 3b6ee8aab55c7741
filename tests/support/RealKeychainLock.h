#pragma once
// Tests that touch the real keychain item (service "co.quorvane.kvz", account "auth_token") hold
// this lock, so that suites running in parallel processes do not overwrite each other's token.
#include <QDir>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace welm::test {

class RealKeychainLock {
 public:
  RealKeychainLock() {
    const QString path = QDir::tempPath() + "/welm-real-keychain-" + QString::number(::getuid()) + ".lock";
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~RealKeychainLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  RealKeychainLock(const RealKeychainLock&) = delete;
  RealKeychainLock& operator=(const RealKeychainLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace welm::test
