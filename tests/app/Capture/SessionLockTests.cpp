/*
 * Checks that a folder's lock has one holder at a time, within a process and across processes, and
 * that it is freed when the holder is destroyed or exits.
 */
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "Capture/SessionLock.h"
#include "ChildProcess.h"

namespace {

TEST(SessionLock, OneHolderAtATimeAlsoWithinOneProcess) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  auto first = welm::SessionLock::tryAcquire(dir);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(welm::SessionLock::tryAcquire(dir).has_value());
  auto moved = std::move(*first);
  // Here first still contains the moved-from lock object; destroying that must not release the
  // lock, which now belongs to moved.
  first.reset();
  EXPECT_FALSE(welm::SessionLock::tryAcquire(dir).has_value()) << "a moved lock still holds";
  { [[maybe_unused]] auto gone = std::move(moved); }
  EXPECT_TRUE(welm::SessionLock::tryAcquire(dir).has_value());
}

TEST(SessionLock, NoLockOnAMissingFolderOrAFile) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  EXPECT_FALSE(welm::SessionLock::tryAcquire(dir / "missing").has_value());
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(welm::SessionLock::tryAcquire(dir / "file").has_value());
}

TEST(SessionLock, AFolderLockedByAnotherProcessCannotBeTaken) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  // The holder keeps the lock until its standard input closes.
  auto holder = welm::test::ChildProcess::start(
      {"flock", "--exclusive", "--close", dir.string(), "sh", "-c", "echo locked; read line || true"});
  ASSERT_TRUE(holder.has_value());
  // Waiting for this line makes sure that flock holds the folder before the attempt below.
  ASSERT_EQ(holder->readLine(std::chrono::seconds(5)), "locked");
  EXPECT_FALSE(welm::SessionLock::tryAcquire(dir).has_value());
  holder->closeInput();
  // The child must be gone before the retry, as its exit is what frees the lock.
  ASSERT_EQ(holder->wait(std::chrono::seconds(5)), 0);
  EXPECT_TRUE(welm::SessionLock::tryAcquire(dir).has_value());
}

}  // namespace
