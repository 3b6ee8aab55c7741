#pragma once
// The app's own folders under the XDG base directories. Everything the app keeps on disk lives
// below dataRoot(); folders there are private to the user (0700).
#include <filesystem>

namespace welm {

class AppPaths {
 public:
  // $XDG_DATA_HOME/Welm; ~/.local/share/Welm when XDG_DATA_HOME is unset, empty or relative.
  // Read from the environment on every call; creates nothing. Any thread.
  static std::filesystem::path dataRoot();

  // Creates `dir` and its missing parents with mode 0700. Existing folders at or below dataRoot()
  // on the way are tightened to 0700. Throws std::filesystem::filesystem_error. Any thread.
  static void makePrivateDirectories(const std::filesystem::path& dir);
};

}  // namespace welm
