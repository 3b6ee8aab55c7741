// Peak memory of one software update against the size of the archive it downloads: every archive
// here carries a bogus signature, so the whole body is downloaded and checked before it is refused.
// Each run is a child process of its own, for a clean peak. The peak must stay flat: the smallest
// archive is the reference, and nothing may grow with the size. Also a body longer than the feed
// announced, and a feed length over the cap (refused before anything is downloaded).
// Usage: UpdateMemoryBench [MiB,...]   (default 16,128,511)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BuildConfig.h"
#include "PeakMemory.h"
#include "Update/UpdateError.h"
#include "Update/Updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1024 * 1024;

// Answers every request on 127.0.0.1: "/feed/<announced>/<sent>" with a feed offering an archive of
// <announced> bytes at "/body/<sent>", and that with <sent> zero bytes, streamed.
class BodyServer {
 public:
  BodyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::thread([client] { answer(client); }).detach();
    }
  }
  static void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream line(request);
    std::string method, path;
    line >> method >> path;
    std::string body;
    std::uint64_t length = 0;
    unsigned long long announced = 0, sent = 0;
    if (std::sscanf(path.c_str(), "/feed/%llu/%llu", &announced, &sent) == 2) {
      // 64 zero bytes in base64: a well-formed signature that matches nothing.
      body = R"({"items":[{"version":"99.0.0","displayVersion":"99.0.0","url":"/body/)" + std::to_string(sent) +
             R"(","length":)" + std::to_string(announced) + R"(,"ed25519":")" + std::string(86, 'A') + R"(=="}]})";
      length = body.size();
    } else if (std::sscanf(path.c_str(), "/body/%llu", &sent) == 1) {
      length = sent;
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    if (!body.empty()) {
      open = ::send(client, body.data(), body.size(), MSG_NOSIGNAL) > 0;
    } else {
      const std::vector<char> zeros(kMiB);
      for (std::uint64_t left = length; open && left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        open = ::send(client, zeros.data(), n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
        left -= n;
      }
    }
    ::close(client);
  }
  int fd_ = -1;
  int port_ = 0;
};

// The child: one update of an installed prefix from `feed`; prints the error.
int updateOnce(const std::string& feed, const fs::path& prefix) {
  welm::Updater::Options options;
  options.feedUrl = feed;
  options.publicKey = welm::build::kUpdatePublicKey;
  options.currentVersion = "1.0.0";
  options.prefix = prefix;
  options.dpkgInfoDir = prefix.parent_path() / "no-dpkg";
  options.launch = [](const fs::path&, std::stop_token) { return false; };
  welm::Updater updater(options);
  welm::UpdateEvents events;
  try {
    updater.start();
    const auto item = updater.check();
    if (!item) return 3;
    updater.install(*item, events);
    std::puts("installed");
    return 0;
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 4;
  }
}

// Runs the child on `feed`; its peak resident memory in KiB, or -1 when it did not end refused.
long peakOfUpdate(const char* self, const std::string& feed, const fs::path& prefix) {
  std::string feedArg = feed, prefixArg = prefix.string();
  char childFlag[] = "--child";
  std::string program = self;
  char* argv[] = {program.data(), childFlag, feedArg.data(), prefixArg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return -1;
  long peak = 0;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    peak = std::max(peak, bench::highWaterKiB(pid));
    ::usleep(2000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 4 ? peak : -1;
}

void writePrefix(const fs::path& prefix) {
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "welm");
  std::ofstream(prefix / "bin" / "welm") << "#!/bin/sh\n";
  fs::permissions(prefix / "bin" / "welm", fs::perms(0755));
  std::ofstream(prefix / "share" / "welm" / "install.json") << R"({"version":"1.0.0","build":""})";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return updateOnce(argv[2], argv[3]);
  std::vector<std::uint64_t> sizes{16, 128, 511};
  if (argc > 1) {
    sizes.clear();
    std::stringstream list(argv[1]);
    for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoull(item));
  }
  char folderTemplate[] = "/tmp/update-bench-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const fs::path prefix = fs::path(folderTemplate) / "welm";
  writePrefix(prefix);
  BodyServer server;
  auto feed = [&](std::uint64_t announced, std::uint64_t sent) {
    return server.url("/feed/" + std::to_string(announced) + "/" + std::to_string(sent));
  };

  bool ok = true;
  long reference = -1;
  std::printf("%-44s %12s\n", "archive (bogus signature)", "peak KiB");
  for (const std::uint64_t mib : sizes) {
    const long peak = peakOfUpdate(argv[0], feed(mib * kMiB, mib * kMiB), prefix);
    if (reference < 0) reference = peak;
    std::printf("%-44s %12ld\n", (std::to_string(mib) + " MiB, downloaded and checked").c_str(), peak);
    ok = ok && peak > 0 && peak < 100 * 1024 && peak - reference < 8 * 1024;
  }
  const long longer = peakOfUpdate(argv[0], feed(64 * kMiB, 1024 * kMiB), prefix);
  std::printf("%-44s %12ld\n", "1 GiB body, 64 MiB announced", longer);
  ok = ok && longer > 0 && longer < 100 * 1024;
  const long overCap = peakOfUpdate(argv[0], feed(welm::Updater::kMaxArchiveBytes + 1, 0), prefix);
  std::printf("%-44s %12ld\n", "length over the cap, not downloaded", overCap);
  ok = ok && overCap > 0;
  fs::remove_all(folderTemplate);
  std::printf("peak memory %s (limit 100 MiB, growth over the %llu MiB reference under 8 MiB)\n",
              ok ? "flat" : "NOT FLAT", static_cast<unsigned long long>(sizes.front()));
  return ok ? 0 : 1;
}
