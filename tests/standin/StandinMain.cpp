// welm-standin: the stand-in backend as a program, for local runs of the application.
//   welm-standin [--port N] [--idle-exit SECONDS] [--storage-base URL] [--token-file PATH]
// Prints its base URL on the first line of stdout, accepts any well-formed pairing code for one
// fixed test account, and exits by itself after SECONDS without a request (default 1800), on
// SIGINT or SIGTERM. With --storage-base, presigned storage addresses start with URL (for example
// "https://storage.welm.invalid"), to be sent back here by the client's development storage
// rewrite. With --token-file, the token in that file (its first line) is also valid for the test
// account, so a client whose keyring already holds it starts signed in; the token travels in a
// file rather than the argument list, which other local users can read.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <optional>
#include <thread>

#include "StandinServer.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

bool parseNumber(const char* text, long minimum, long maximum, long& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < minimum || value > maximum) return false;
  out = value;
  return true;
}

int usage() {
  std::fputs("usage: welm-standin [--port N] [--idle-exit SECONDS] [--storage-base URL] [--token-file PATH]\n", stderr);
  return 2;
}

// The first line of `path`: printable ASCII without spaces, as a bearer token must be. Nothing
// when the file cannot be read or holds anything else.
std::optional<std::string> readToken(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string token;
  if (!in || !std::getline(in, token) || token.empty()) return std::nullopt;
  for (const char c : token) {
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long idleExitSeconds = 1800;
  std::string storageBase;
  std::optional<std::string> token;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 65535, port)) return usage();
    } else if (argument == "--idle-exit" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 1, 7 * 24 * 3600, idleExitSeconds)) return usage();
    } else if (argument == "--storage-base" && i + 1 < argc) {
      storageBase = argv[++i];
      if (storageBase.find("://") == std::string::npos) return usage();
    } else if (argument == "--token-file" && i + 1 < argc) {
      token = readToken(argv[++i]);
      if (!token) {
        std::fprintf(stderr, "welm-standin: %s does not hold a token\n", argv[i]);
        return 2;
      }
    } else {
      return usage();
    }
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  welm::standin::StandinServer server;
  server.model().setStorageBase(storageBase);
  if (token) server.model().addToken(*token);
  if (!server.start(static_cast<int>(port))) {
    std::fprintf(stderr, "welm-standin: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("%s\n", server.baseUrl().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "welm-standin: test account %s; pair with any 8-character code such as ABCD2345\n",
               server.model().account().userId.c_str());

  const auto idleLimit = std::chrono::seconds(idleExitSeconds);
  // Bounded: ends on a signal or once nothing arrived for the idle limit.
  while (!interrupted.load() && std::chrono::steady_clock::now() - server.lastActivity() < idleLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::fputs(interrupted.load() ? "welm-standin: stopping\n" : "welm-standin: idle, stopping\n", stderr);
  server.stop();
  return 0;
}
