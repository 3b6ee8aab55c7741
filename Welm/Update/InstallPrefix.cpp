/*
 * Finds the folder the running program lives in, reads the version its manifest names, and decides
 * whether an update may replace it. The refusals run from an unknown prefix through system
 * ownership to the manifest and write access, so a system copy is reported as such even when it
 * also lacks a manifest.
 */
#include "Update/InstallPrefix.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "KVZCore/Wire/JsonCodec.h"
#include "Update/UpdateError.h"

namespace welm::install_prefix {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /usr/local is under /usr but /usrlocal is not; a folder
// counts as under itself.
bool isUnder(const fs::path& path, const fs::path& folder) {
  auto it = path.begin();
  for (const auto& part : folder) {
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

// Looks for a line equal to the program's full path in the .list files; a folder that cannot be
// opened counts as not listed.
bool listedByPackageManager(const fs::path& program, const fs::path& infoDir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(infoDir, error)) {
    if (entry.path().extension() != ".list") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line == program.string()) return true;
    }
  }
  return false;
}

}  // namespace

fs::path current() {
  std::error_code error;
  // The link names the running binary: /opt/welm/bin/welm gives /opt/welm after two parent steps.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().parent_path();
}

fs::path manifestPath(const fs::path& prefix) { return prefix / "share" / "welm" / "install.json"; }

std::optional<std::string> installedVersion(const fs::path& prefix) {
  std::ifstream in(manifestPath(prefix), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const kvz::Json root = kvz::json::parse(bytes);
    const kvz::JsonObjectReader reader(root);
    const std::optional<std::string> build = reader.optionalString("build");
    if (build && !build->empty()) return build;
    return reader.string("version");
  } catch (const kvz::JsonDecodeError&) {
    return std::nullopt;
  }
}

void requireUpdatable(const fs::path& prefix, const fs::path& dpkgInfoDir) {
  if (prefix.empty()) throw UpdateError("cannot tell where this program is installed");
  const fs::path normal = prefix.lexically_normal();
  if (isUnder(normal, "/usr")) {
    throw UpdateError("this copy is managed by the system (" + normal.string() + ")", UpdateError::Kind::systemManaged);
  }
  if (listedByPackageManager(normal / "bin" / "welm", dpkgInfoDir)) {
    throw UpdateError("this copy belongs to a system package", UpdateError::Kind::systemManaged);
  }
  if (!fs::is_regular_file(manifestPath(normal))) {
    throw UpdateError("this copy was not installed as an updatable folder (no share/welm/install.json in " +
                      normal.string() + ")");
  }
  // The parent must be writable too, since the swap renames entries in it.
  if (::access(normal.c_str(), W_OK) != 0 || ::access(normal.parent_path().c_str(), W_OK) != 0) {
    throw UpdateError("cannot write " + normal.string() + " and the folder that holds it");
  }
}

}  // namespace welm::install_prefix
