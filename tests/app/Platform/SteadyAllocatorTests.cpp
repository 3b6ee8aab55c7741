// The allocator setting the program starts with: memory that threads free goes back to the
// system instead of staying in their arenas. Each case runs in a fresh process, since the
// setting is for the whole process and cannot be undone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ChildMode.h"
#include "ChildProcess.h"
#include "Platform/SteadyAllocator.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Writes one byte per page, so the pages are resident; through a volatile pointer, so the writes
// (and the allocation) are not optimised away.
void touch(void* block, std::size_t size) {
  volatile char* bytes = static_cast<char*>(block);
  for (std::size_t i = 0; i < size; i += 4096) bytes[i] = 1;
}

// What a recording's thread does: a buffer of a few MiB and as much in blocks of 64 KiB, freed at
// its end.
void recordingThreadWork() {
  void* buffer = std::malloc(4 * kMiB);
  touch(buffer, 4 * kMiB);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) {
    blocks.push_back(std::malloc(64 * 1024));
    touch(blocks.back(), 64 * 1024);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  std::free(buffer);
}

}  // namespace

// A day of recordings as the allocator sees it: one large block freed early (a decoded file, a
// model), then rounds of four threads at a time doing a recording's work. Prints how much more is
// resident after the rounds than before them, in KiB. Argument "steady" starts with the setting.
WELM_CHILD_MODE(allocator_day) {
  if (!args.empty() && args.front() == "steady" && !welm::useSteadyAllocator()) return 3;
  void* large = std::malloc(8 * kMiB);
  touch(large, 8 * kMiB);
  std::free(large);
  const long before = residentKiB();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(recordingThreadWork);
    for (auto& thread : threads) thread.join();
  }
  std::cout << residentKiB() - before << std::endl;
  return 0;
}

namespace welm {
namespace {

using namespace std::chrono_literals;

// KiB kept resident by a day run with or without the setting; nothing when the run failed.
std::optional<long> keptAfterADay(bool steady) {
  std::vector<std::string> argv{"/proc/self/exe"};
  for (auto& argument : test::childModeArguments("allocator_day", {steady ? "steady" : "default"})) {
    argv.push_back(argument);
  }
  auto child = test::ChildProcess::start(argv);
  if (!child) return std::nullopt;
  const auto line = child->readLine(60s);
  const auto status = child->wait(10s);
  if (!line || status != 0) return std::nullopt;
  return std::stol(*line);
}

TEST(SteadyAllocator, MemoryThatThreadsFreeGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's, whose thresholds this sets";
#endif
  const auto steady = keptAfterADay(true);
  ASSERT_TRUE(steady.has_value()) << "the run with the setting failed";
  // The same day without it: glibc raised its thresholds to the large block's size, and each
  // thread's arena kept the 8 MiB it had freed.
  const auto unsteady = keptAfterADay(false);
  ASSERT_TRUE(unsteady.has_value()) << "the run without the setting failed";
  EXPECT_LT(*steady, 2 * 1024) << "KiB kept with the setting; without it " << *unsteady;
  EXPECT_GT(*unsteady, 16 * 1024) << "the day no longer shows the allocator keeping freed memory";
}

}  // namespace
}  // namespace welm
