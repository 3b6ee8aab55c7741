// welm-standin: the stand-in backend as a program, for local runs of the application.
//   welm-standin [--port N] [--idle-exit SECONDS] [--storage-base URL]
// Prints its base URL on the first line of stdout, accepts any well-formed pairing code for one
// fixed test account, and exits by itself after SECONDS without a request (default 1800), on
// SIGINT or SIGTERM. With --storage-base, presigned storage addresses start with URL (for example
// "https://storage.welm.invalid"), to be sent back here by the client's development storage
// rewrite.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  std::fputs("usage: welm-standin [--port N] [--idle-exit SECONDS] [--storage-base URL]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long idleExitSeconds = 1800;
  std::string storageBase;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 65535, port)) return usage();
    } else if (argument == "--idle-exit" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 1, 7 * 24 * 3600, idleExitSeconds)) return usage();
    } else if (argument == "--storage-base" && i + 1 < argc) {
      storageBase = argv[++i];
      if (storageBase.find("://") == std::string::npos) return usage();
    } else {
      return usage();
    }
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  welm::standin::StandinServer server;
  server.model().setStorageBase(storageBase);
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
