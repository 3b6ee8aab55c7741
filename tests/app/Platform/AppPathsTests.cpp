/*
 * Checks where the application keeps its data and which permissions its folders get. The first
 * test drives the choice of root through environment variables; the others point the root into a
 * temporary directory and look at the resulting modes or the error. Environment and umask belong
 * to the whole process, so the tests put back what they change.
 */
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Platform/AppPaths.h"

namespace {

// Restores one environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The flag keeps an unset variable apart from an empty one: empty is restored as empty, unset
    // is removed again. The value is copied because a later setenv may invalidate the pointer from
    // getenv.
    if (const char* v = std::getenv(name)) saved_ = v, had_ = true;
  }
  ~EnvGuard() { had_ ? ::setenv(name_, saved_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AppPaths, DataRootFollowsTheBaseDirectoryRules) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  ::setenv("HOME", "/home/someone", 1);
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {
      {"/data/x", "/data/x/Welm"},
      {"/data/x/", "/data/x/Welm"},
      {"", "/home/someone/.local/share/Welm"},
      {"relative/dir", "/home/someone/.local/share/Welm"},
      {nullptr, "/home/someone/.local/share/Welm"},
  };
  for (const auto& c : cases) {
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(welm::AppPaths::dataRoot(), std::filesystem::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(AppPaths, CreatesPrivateFoldersWhateverTheUmask) {
  EnvGuard xdg("XDG_DATA_HOME");
  QTemporaryDir tmp;
  const std::filesystem::path base = tmp.path().toStdString();
  ::setenv("XDG_DATA_HOME", (base / "share").c_str(), 1);
  // For an ordinary user, a folder made with mode 0700 under this mask would come out as 0500, and
  // without owner write the next level could not be created inside it.
  const mode_t old = ::umask(0277);  // would leave a folder its owner cannot enter
  const auto session = welm::AppPaths::dataRoot() / "recordings" / "s1";
  welm::AppPaths::makePrivateDirectories(session);
  ::umask(old);
  for (const auto& p : {base / "share", base / "share" / "Welm", base / "share" / "Welm" / "recordings", session}) {
    EXPECT_EQ(modeOf(p), 0700u) << p;
  }
  welm::AppPaths::makePrivateDirectories(session);  // existing folders are fine
}

TEST(AppPaths, TightensOwnFoldersButLeavesParentsAlone) {
  EnvGuard xdg("XDG_DATA_HOME");
  QTemporaryDir tmp;
  const std::filesystem::path base = tmp.path().toStdString();
  ::setenv("XDG_DATA_HOME", base.c_str(), 1);
  // The folder exists beforehand with mode 0755, so this covers tightening as well as creation.
  // Its parent starts with the same mode and must keep it.
  std::filesystem::create_directory(base / "Welm");
  ::chmod((base / "Welm").c_str(), 0755);
  ::chmod(base.c_str(), 0755);
  welm::AppPaths::makePrivateDirectories(base / "Welm" / "recordings");
  EXPECT_EQ(modeOf(base / "Welm"), 0700u);
  EXPECT_EQ(modeOf(base), 0755u);
}

TEST(AppPaths, AFileInTheWayIsAnError) {
  EnvGuard xdg("XDG_DATA_HOME");
  QTemporaryDir tmp;
  const std::filesystem::path base = tmp.path().toStdString();
  ::setenv("XDG_DATA_HOME", base.c_str(), 1);
  std::ofstream(base / "Welm") << "not a folder";
  EXPECT_THROW(welm::AppPaths::makePrivateDirectories(base / "Welm" / "recordings"),
               std::filesystem::filesystem_error);
}

}  // namespace
