#pragma once
// The self-contained folder this program runs from (<prefix>/bin/welm) and whether we may replace it.
#include <filesystem>
#include <optional>
#include <string>

namespace welm::install_prefix {

// The folder above bin/ of the running program.
std::filesystem::path current();

// Throws UpdateError unless the prefix was installed by us (share/welm/install.json), is neither
// under /usr nor listed by the package manager, and the user can write it and its parent. The
// package-manager refusals carry UpdateError::Kind::systemManaged.
void requireUpdatable(const std::filesystem::path& prefix,
                      const std::filesystem::path& dpkgInfoDir = "/var/lib/dpkg/info");

// The version a tree's share/welm/install.json names: its build number when set, else its version.
// None when the file is missing or unreadable.
std::optional<std::string> installedVersion(const std::filesystem::path& prefix);

std::filesystem::path manifestPath(const std::filesystem::path& prefix);

}  // namespace welm::install_prefix
