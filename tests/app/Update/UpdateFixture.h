#pragma once
// Updates for tests: signed tar.gz archives, a feed server on 127.0.0.1 and installed prefixes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SilentServer.h"

namespace welm::test {

struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink };
  std::string path;
  std::string content;  // file bytes, or the link's target
  Type type = Type::file;
  unsigned mode = 0644;
};

// A gzip-compressed tar of `entries`, in order.
std::string makeTarGz(const std::vector<ArchiveEntry>& entries);

// The entries of a complete update: an executable bin/welm that writes "<marker>" when started and
// then reports to the updater that it runs, and an install.json naming `version`.
std::vector<ArchiveEntry> updateTree(const std::string& version, const std::filesystem::path& marker);

// An uncompressed tar of everything under `folder`, written to `file` and returned.
std::string makeTarOf(const std::filesystem::path& folder, const std::filesystem::path& file);

// The real program of the build folder, installed once per test program with cmake --install;
// the prefix (a folder named "welm").
std::filesystem::path installedBuild();

// Base64 Ed25519 signature of `bytes` with the build folder's signing key.
std::string sign(const std::string& bytes);

// A feed document with one item.
std::string feedFor(const std::string& version, const std::string& url, std::uint64_t length,
                    const std::string& signature);

// Serves fixed bodies on 127.0.0.1 from a thread of its own.
class FeedServer {
 public:
  FeedServer();
  ~FeedServer();
  void serve(const std::string& path, std::string body);
  // Sends `body` at about `bytesPerSecond`, as a slow network would (the length announced first).
  void serveSlowly(const std::string& path, std::string body, std::size_t bytesPerSecond);
  std::string url(const std::string& path) const;
  // Requests for `path` that began so far.
  int requests(const std::string& path) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes an installed prefix: bin/welm (a script) and share/welm/install.json with `version`.
void writePrefix(const std::filesystem::path& prefix, const std::string& version);

// Every entry under `folder`: relative path -> type, permissions and a digest of the content (or the
// link target).
std::map<std::string, std::string> listing(const std::filesystem::path& folder);

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace welm::test
