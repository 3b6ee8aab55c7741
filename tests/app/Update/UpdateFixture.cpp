/*
 * Makes the parts of an update for the tests: archives, signatures, feed documents, installed
 * trees and a loopback HTTP server to offer them. A test packs a tree, signs the resulting bytes,
 * puts signature and length into a feed and serves both; afterwards it compares listings of the
 * prefix to see what changed. The server answers on other threads than the test's, so a mutex
 * guards the bodies, rates and counters they share. Installing the real program is slow, so the
 * result is kept in the build tree and reused while the program's time and size stay the same.
 */
#include "UpdateFixture.h"

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace welm::test {

namespace fs = std::filesystem;

std::string makeTarGz(const std::vector<ArchiveEntry>& entries) {
  // The compressed archive has to fit into these 16 MiB, since libarchive writes into the buffer
  // and does not enlarge it.
  std::vector<char> buffer(16 * 1024 * 1024);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    // The meaning of content depends on the type: bytes for a file, the target for either kind of
    // link, unused for a folder.
    switch (e.type) {
      case ArchiveEntry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header carries the size ahead of the data, so it must be set before the header is
        // written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Type::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Type::hardlink:
        // In a tar a hard link is a regular entry that names an earlier path. It gets no size and
        // no data of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (e.type == ArchiveEntry::Type::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and writes the end of the archive, so the byte count is final
  // only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// The script writes to descriptor 3 by number, so it reports only if the variable names exactly
// that one. The marker's path is put in single quotes and must not contain one itself. Folders
// precede their contents, because the archive keeps this order.
std::vector<ArchiveEntry> updateTree(const std::string& version, const fs::path& marker) {
  return {
      {"bin", "", ArchiveEntry::Type::folder, 0755},
      {"bin/welm",
       "#!/bin/sh\necho started > '" + marker.string() + "'\n" +
           "test \"$WELM_UPDATE_READY_FD\" = 3 && printf R >&3\n",
       ArchiveEntry::Type::file, 0755},
      {"share", "", ArchiveEntry::Type::folder, 0755},
      {"share/welm", "", ArchiveEntry::Type::folder, 0755},
      {"share/welm/install.json", R"({"version":")" + version + R"(","build":""})" "\n"},
      {"share/welm/notes.txt", "new files\n"},
  };
}

// A whole file in one read: a byte-by-byte read of the program takes minutes under the thread
// sanitizer.
static std::string wholeFile(const fs::path& path) {
  // A missing file gives an empty string instead of an error; installedBuild relies on that when
  // nothing has been installed yet.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

// The archive file must lie outside the folder, or the walk would come across it while it is being
// written.
std::string makeTarOf(const fs::path& folder, const fs::path& file) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  EXPECT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    // Does not follow links, so a link is packed as a link and not as what it points to.
    const auto status = item.symlink_status();
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, fs::relative(item.path(), folder).c_str());
    // Drops write permission for group and others as well as the special bits: 0775 becomes 0755
    // and 0664 becomes 0644, whatever the umask of the build was.
    archive_entry_set_perm(entry, static_cast<mode_t>(status.permissions()) & 0755);
    std::string content;
    if (fs::is_symlink(status)) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, fs::read_symlink(item.path()).c_str());
    } else if (fs::is_directory(status)) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else {
      content = wholeFile(item.path());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    }
    archive_write_header(writer, entry);
    // Links, folders and empty files have only a header.
    if (!content.empty()) archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Read back only after the close above, when the end of the archive is on disk.
  return wholeFile(file);
}

// One install per build of the program, shared by the test processes and kept in the build tree.
// Without its debug sections: at 165 MB a copy (twice that under a sanitizer), an install in each of
// the parallel test processes, copied and packed several times by each test, filled a small /tmp.
// The symbol table stays, so a sanitizer's report from the installed program still names functions.
fs::path installedBuild() {
  // The static runs this once per process; the lock file below keeps separate test processes
  // apart.
  static const fs::path installed = [] {
    const fs::path build(WELM_BINARY_DIR);
    const fs::path folder = build / "tests-installed";
    const fs::path program = build / "Welm" / "welm";
    // Modification time and size identify the build, so a rebuilt program leads to a new install.
    const std::string builtFrom = std::to_string(fs::last_write_time(program).time_since_epoch().count()) + " " +
                                  std::to_string(fs::file_size(program));
    QLockFile lock(QString::fromStdString((build / "tests-installed.lock").string()));
    EXPECT_TRUE(lock.lock());
    // Compared only under the lock: a process that had to wait finds the finished install here and
    // does not repeat it.
    if (wholeFile(folder / "built-from") != builtFrom) {
      // The tree is built aside and gets its stamp before it is renamed into place. A run that is
      // cut short leaves no folder with a matching stamp, and the next one starts again from an
      // empty tree.
      const fs::path fresh = build / "tests-installed.new";
      fs::remove_all(fresh);
      const std::string command = "cmake --install '" + build.string() + "' --prefix '" + (fresh / "welm").string() +
                                  "' > /dev/null && strip --strip-debug '" + (fresh / "welm" / "bin" / "welm").string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      std::ofstream(fresh / "built-from") << builtFrom;
      fs::remove_all(folder);
      fs::rename(fresh, folder);
    }
    // The stamp lies beside this prefix, not in it, so copies of the prefix do not contain it.
    return folder / "welm";
  }();
  return installed;
}

std::string sign(const std::string& bytes) {
  const std::string keyFile = std::string(WELM_BINARY_DIR) + "/update-signing-key.pem";
  std::FILE* file = std::fopen(keyFile.c_str(), "r");
  EXPECT_NE(file, nullptr) << keyFile;
  // EXPECT does not end the function, so it has to return here before the null file is read.
  if (file == nullptr) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  // The 64 signature bytes become 88 Base64 characters.
  return QByteArray(reinterpret_cast<const char*>(signature), static_cast<int>(length)).toBase64().toStdString();
}

// The strings go into the JSON unescaped, so they must not contain quotes or backslashes. The
// length is written as a number, and the version serves as the displayed version too.
std::string feedFor(const std::string& version, const std::string& url, std::uint64_t length,
                    const std::string& signature) {
  return R"({"items":[{"version":")" + version + R"(","displayVersion":")" + version + R"(","url":")" + url +
         R"(","length":)" + std::to_string(length) + R"(,"ed25519":")" + signature + R"("}]})";
}

// The mutex covers the three maps. The port is set in the constructor before the listening thread
// starts and does not change afterwards, so it is read without the lock.
struct FeedServer::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::map<std::string, std::size_t> rates;  // bytes per second; absent: at once
  std::map<std::string, int> requests;
  // Atomic because a slow response reads it between slices without holding the mutex.
  std::atomic<bool> stopping{false};
};

FeedServer::FeedServer() : state_(std::make_unique<State>()) {
  // The handler keeps a plain pointer to the state, which is valid because the destructor joins
  // the listening thread before the state is freed.
  state_->server.Get(".*", [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard lock(state->mutex);
    // Counted before the lookup, so requests answered with 404 are included.
    ++state->requests[request.path];
    const auto found = state->bodies.find(request.path);
    if (found == state->bodies.end()) {
      response.status = 404;
      return;
    }
    const auto rate = state->rates.find(request.path);
    if (rate == state->rates.end()) {
      response.set_content(found->second, "application/octet-stream");
      return;
    }
    // Tenth-second slices; ends early when the client goes or the server stops.
    auto body = std::make_shared<std::string>(found->second);
    // Ten slices a second: 1000 bytes per second gives slices of 100. The minimum of 1 keeps a
    // rate below 10 from giving empty slices that would never finish.
    const std::size_t slice = std::max<std::size_t>(1, rate->second / 10);
    // The provider runs after this handler has returned and released the lock. It therefore shares
    // ownership of its own copy of the body, and a later serve cannot change a response under way.
    response.set_content_provider(
        body->size(), "application/octet-stream",
        [body, slice, state](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (state->stopping) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // The length is what remains, so the last slice may be shorter: 250 bytes in slices of
          // 100 go out as 100, 100 and 50.
          return sink.write(body->data() + offset, std::min(slice, length));
        });
  });
  // The system picks a free port, so parallel test processes do not collide. Binding before the
  // thread starts means the port is known when url is called.
  state_->port = state_->server.bind_to_any_port("127.0.0.1");
  state_->thread = std::thread([this] { state_->server.listen_after_bind(); });
  // Waits up to about a second for the listening thread, so that the first request and the stop in
  // the destructor meet a running server.
  for (int i = 0; i < 1000 && !state_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FeedServer::~FeedServer() {
  // Set before the stop so that a slow response gives up at its next slice; otherwise the join
  // could last as long as the rest of the download.
  state_->stopping = true;
  state_->server.stop();
  state_->thread.join();
}

void FeedServer::serve(const std::string& path, std::string body) {
  const std::lock_guard lock(state_->mutex);
  state_->bodies[path] = std::move(body);
  // Without this a path that was served slowly before would keep its old rate.
  state_->rates.erase(path);
}

void FeedServer::serveSlowly(const std::string& path, std::string body, std::size_t bytesPerSecond) {
  // Body and rate change under one lock, so a request sees either both old or both new values.
  const std::lock_guard lock(state_->mutex);
  state_->bodies[path] = std::move(body);
  state_->rates[path] = bytesPerSecond;
}

int FeedServer::requests(const std::string& path) const {
  const std::lock_guard lock(state_->mutex);
  const auto found = state_->requests.find(path);
  // A path that was never requested counts as 0 and is not added to the map.
  return found == state_->requests.end() ? 0 : found->second;
}

std::string FeedServer::url(const std::string& path) const {
  // The path is appended as it is and has to begin with a slash.
  return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

// The old tree has old.txt where updateTree has notes.txt, so a test can tell a replaced tree from
// a merged one.
void writePrefix(const fs::path& prefix, const std::string& version) {
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "welm");
  std::ofstream(prefix / "bin" / "welm") << "#!/bin/sh\necho old\n";
  fs::permissions(prefix / "bin" / "welm", fs::perms(0755));
  std::ofstream(prefix / "share" / "welm" / "install.json") << R"({"version":")" << version << R"(","build":""})";
  std::ofstream(prefix / "share" / "welm" / "old.txt") << "old files\n";
}

// Two equal listings mean the same names, types, permissions and contents. Times and owners are
// left out, so a copy of a tree can match its original.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    std::ostringstream line;
    // The permissions appear in decimal, 0755 as 493. For a folder the line ends here.
    line << static_cast<int>(status.type()) << " " << static_cast<unsigned>(status.permissions()) << " ";
    if (fs::is_symlink(status)) {
      line << fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      // A digest: the installed program is megabytes long.
      QFile file(QString::fromStdString(entry.path().string()));
      QCryptographicHash digest(QCryptographicHash::Sha256);
      if (file.open(QIODevice::ReadOnly) && digest.addData(&file)) {
        line << digest.result().toHex().toStdString();
      } else {
        // Recorded as text instead of failing, so an unreadable file shows up as a difference when
        // listings are compared.
        line << "unreadable";
      }
    }
    out[fs::relative(entry.path(), folder).string()] = line.str();
  }
  return out;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace welm::test
