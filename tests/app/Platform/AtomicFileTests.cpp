/*
 * Exercises a file write that either replaces the whole target or leaves it as it was. The tests
 * write into a temporary directory, then look at the result, the content, the mode and what else
 * lies in the directory.
 */
#include <fstream>
#include <sstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/AtomicFile.h"

namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  QTemporaryDir dir;
  const std::filesystem::path target = std::filesystem::path(dir.path().toStdString()) / "a.json";
  ASSERT_TRUE(welm::AtomicFile::write(target, "one"));
  ASSERT_TRUE(welm::AtomicFile::write(target, "two", "a.json.tmp"));
  EXPECT_EQ(readAll(target), "two");
  // The directory holds one entry, the target, so neither the default nor the named temporary file
  // is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, FailureLeavesTheTargetUntouched) {
  QTemporaryDir dir;
  const std::filesystem::path target = std::filesystem::path(dir.path().toStdString()) / "a.json";
  ASSERT_TRUE(welm::AtomicFile::write(target, "old"));
  // A folder where the temporary file should go makes the create step fail.
  std::filesystem::create_directory(target.parent_path() / "blocked.tmp");
  const auto result = welm::AtomicFile::write(target, "new", "blocked.tmp");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(readAll(target), "old");
}

}  // namespace
