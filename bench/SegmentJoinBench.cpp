// Times the join of a long recording's segments on every core against the single-thread join it
// replaces and against the ffmpeg command decoding and encoding the same segments with the same
// coder settings on one thread, each in its own process for a clean peak memory figure. Then the
// join's peak memory over ever longer recordings (the recorded segments repeated), which must
// stay flat: nothing in the join may grow with the length.
// Usage: SegmentJoinBench [minutes] [hours,...]   (defaults 60 and 1,3,6)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "Capture/AacFileReader.h"
#include "Capture/AacFileWriter.h"
#include "Capture/AudioFileError.h"
#include "Capture/SegmentJoiner.h"
#include "Capture/SegmentWriter.h"
#include "PeakMemory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr int kBitRatePerChannel = 80000;
constexpr std::int64_t kPumpBlock = 3840;  // what the capture pump hands over every 0.08 s

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long peakKiB = 0;
  bool ok = false;
};

// Runs a program to completion: wall time and its peak resident memory, read from the child's
// own VmHWM while it runs (a spawned child's rusage would include this process's peak).
RunResult run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  long peak = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return {};
    peak = std::max(peak, bench::highWaterKiB(pid));
    ::usleep(2000);
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {std::chrono::duration<double>(Clock::now() - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
          peak, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// How many cores this process gets right now: every core spins for a moment and reports the CPU
// time it was given. On a shared machine this is far below the core count, and the join's
// speed-up with it.
double availableCores() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> given(cores);
  std::vector<std::thread> spinners;
  for (unsigned i = 0; i < cores; ++i) {
    spinners.emplace_back([&given, i] {
      const auto end = Clock::now() + std::chrono::milliseconds(500);
      while (Clock::now() < end) {
      }
      timespec cpu{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
      given[i] = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    });
  }
  for (auto& spinner : spinners) spinner.join();
  double total = 0;
  for (double g : given) total += g;
  return total / 0.5;
}

// Speech-band tones with a slow level change and some noise, so the encoder has real work;
// made block by block, so an hour of it never sits in memory.
class Signal {
 public:
  void next(std::int64_t frames, std::vector<float>& mic, std::vector<float>& system) {
    mic.resize(static_cast<std::size_t>(frames));
    system.resize(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i, ++at_) {
      const double t = static_cast<double>(at_) / kRate;
      const double level = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
      mic[static_cast<std::size_t>(i)] = static_cast<float>(
          level * (0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1330 * t)) +
          0.02 * noise());
      system[static_cast<std::size_t>(i)] = static_cast<float>(
          (1 - level) * (0.15 * std::sin(2 * std::numbers::pi * 180 * t) + 0.08 * std::sin(2 * std::numbers::pi * 2900 * t)) +
          0.02 * noise());
    }
  }

 private:
  float noise() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f - 0.5f;
  }
  std::uint32_t state_ = 12345;
  std::int64_t at_ = 0;
};

// The join as it was before it used every core: decode each segment in turn and encode the whole
// recording once more on one thread. Kept here as the reference.
std::int64_t singleThreadJoin(const std::vector<welm::SegmentJoiner::Segment>& segments, const fs::path& output) {
  constexpr std::int64_t kBlock = 8192;
  welm::AacFileWriter writer(output, welm::aacSegmentSettings(kBitRatePerChannel, kRate));
  std::vector<float> left(kBlock), right(kBlock);
  float* block[] = {left.data(), right.data()};
  std::int64_t total = 0;
  for (const auto& segment : segments) {
    welm::AacFileReader reader(segment.file);
    const std::int64_t length = std::min(reader.length(), segment.frames);
    while (reader.position() < length) {
      std::int64_t got = 0;
      try {
        got = reader.read(block, std::min(length - reader.position(), kBlock));
      } catch (const welm::AudioFileError& error) {
        if (!error.isEndOfFile()) throw;
        break;
      }
      if (got == 0) break;
      writer.write(block, got);
      total += got;
    }
  }
  writer.close();
  return total;
}

// Child mode: `--join parallel[:workers]|single <output> <path:frames>...`.
int joinOnly(int argc, char** argv) {
  std::vector<welm::SegmentJoiner::Segment> segments;
  for (int i = 4; i < argc; ++i) {
    const std::string segmentArg = argv[i];
    const auto colon = segmentArg.rfind(':');
    segments.push_back({segmentArg.substr(0, colon), std::stoll(segmentArg.substr(colon + 1))});
  }
  const std::string kind = argv[2];
  welm::SegmentJoiner::Options options;
  if (kind.rfind("parallel:", 0) == 0) options.workers = std::atoi(kind.c_str() + 9);
  const std::int64_t frames = kind.rfind("parallel", 0) == 0
                                  ? welm::SegmentJoiner::join(segments, argv[3], kBitRatePerChannel, kRate, {}, options)
                                  : singleThreadJoin(segments, argv[3]);
  return frames > 0 ? 0 : 1;
}

std::int64_t lengthOf(const fs::path& file) {
  try {
    return welm::AacFileReader(file).length();
  } catch (const std::exception&) {
    return -1;
  }
}

// "1,3,6" -> {1, 3, 6}; lengths that are not positive are left out.
std::vector<double> parseHours(const std::string& list) {
  std::vector<double> hours;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const double h = std::atof(list.substr(at, comma - at).c_str());
    if (h > 0) hours.push_back(h);
    at = comma + 1;
  }
  return hours;
}

// The join on every core over ever longer recordings, each the recorded segments repeated until
// it reaches its length (hard links: the join only reads them). Its peak memory must stay under
// the budget and flat: the longest within 8 MiB of the shortest. (How many pieces' packets wait
// for the writer at the worst moment varies from run to run by a few MiB; an index kept in memory
// grew 11 MiB per hour.) True when every figure holds.
bool peakOverLength(const fs::path& self, const fs::path& dir, const fs::path& session,
                    const std::vector<kvz::RecordingManifest::Segment>& recorded, const std::vector<double>& hours) {
  if (hours.empty() || recorded.empty()) return true;
  const fs::path links = dir / "long";
  fs::create_directories(links);
  const fs::path output = dir / "long.m4a";
  std::printf("peak memory of the join on every core over the recording's length:\n");
  bool ok = true;
  long shortest = -1, longest = -1;
  for (const double h : hours) {
    const auto wanted = static_cast<std::int64_t>(h * 3600 * kRate);
    std::vector<std::string> args = {self.string(), "--join", "parallel", output.string()};
    std::int64_t expected = 0;
    for (std::size_t i = 0; expected < wanted; ++i) {
      const auto& segment = recorded[i % recorded.size()];
      const fs::path link = links / ("seg-" + std::to_string(i) + ".m4a");
      if (!fs::exists(link)) fs::create_hard_link(session / segment.file, link);
      args.push_back(link.string() + ":" + std::to_string(segment.frames));
      expected += segment.frames;
    }
    const RunResult r = run(args);
    const std::int64_t joined = r.ok ? lengthOf(output) : -1;
    std::error_code ec;
    fs::remove(output, ec);
    std::printf("  %5.1f h: %7.2f s  peak %6.1f MiB  frames %s\n", h, r.seconds, static_cast<double>(r.peakKiB) / 1024,
                joined == expected ? "exact" : "DIFFER");
    std::fflush(stdout);
    if (!r.ok || joined != expected || r.peakKiB >= 100 * 1024) ok = false;
    if (shortest < 0) shortest = r.peakKiB;
    longest = r.peakKiB;
  }
  const double growth = static_cast<double>(longest - shortest) / 1024;
  std::printf("  growth from the shortest to the longest: %.1f MiB (budget: under 100 MiB at every length, growth "
              "under 8 MiB)\n",
              growth);
  std::fflush(stdout);
  if (growth >= 8) ok = false;
  if (!ok) std::fprintf(stderr, "the join's memory grows with the recording's length or a long join failed\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QLoggingCategory::setFilterRules("co.quorvanelab.kvz.*.debug=false");
  if (argc >= 4 && std::string(argv[1]) == "--join") return joinOnly(argc, argv);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
  const std::vector<double> hours = parseHours(argc > 2 ? argv[2] : "1,3,6");
  const auto frames = static_cast<std::int64_t>(minutes * 60 * kRate);
  const fs::path self = fs::read_symlink("/proc/self/exe");

  char pattern[] = "/tmp/welm-joinbench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path session = dir / "session";
  fs::create_directories(session);

  // The session's 60-second segments, written as the capture pump writes them.
  std::printf("audio: %.1f min, two channels, 48000 Hz, %d bit/s, 60 s segments\n", minutes, 2 * kBitRatePerChannel);
  std::fflush(stdout);
  {
    welm::SegmentWriter writer(session, "bench", kvz::Date{}, kRate, 60, kBitRatePerChannel);
    writer.openSegment(0);
    Signal signal;
    std::vector<float> mic, system;
    for (std::int64_t at = 0; at < frames; at += kPumpBlock) {
      signal.next(std::min(kPumpBlock, frames - at), mic, system);
      writer.write(mic, system);
    }
    writer.closeCurrentSegment(true);
    std::vector<std::string> joinArgs;
    std::ofstream list(dir / "segments.txt");
    std::int64_t expected = 0;
    for (const auto& s : writer.manifest().segments) {
      joinArgs.push_back((session / s.file).string() + ":" + std::to_string(s.frames));
      list << "file '" << (session / s.file).string() << "'\n";
      expected += s.frames;
    }
    list.close();

    const auto joinCommand = [&](const std::string& kind, const fs::path& output) {
      std::vector<std::string> args = {self.string(), "--join", kind, output.string()};
      args.insert(args.end(), joinArgs.begin(), joinArgs.end());
      return args;
    };
    const double coresBefore = availableCores();
    const auto single = run(joinCommand("single", dir / "single.m4a"));
    const auto parallel = run(joinCommand("parallel", dir / "parallel.m4a"));
    // The same decode and encode, with the segments' coder, on one thread.
    const auto ffmpeg = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-f",
                             "concat", "-safe", "0", "-i", (dir / "segments.txt").string(), "-c:a", "aac",
                             "-aac_coder", "fast", "-b:a", "160k", "-f", "ipod", (dir / "ffmpeg.m4a").string()});
    // The process's own size (libraries): a join of the first second of audio.
    const auto baseline = run({self.string(), "--join", "single", (dir / "baseline.m4a").string(),
                               (session / writer.manifest().segments.front().file).string() + ":48000"});
    const double coresAfter = availableCores();
    if (!single.ok || !parallel.ok || !ffmpeg.ok || !baseline.ok) {
      std::fprintf(stderr, "a join failed (single %d, parallel %d, ffmpeg %d)\n", single.ok, parallel.ok, ffmpeg.ok);
      fs::remove_all(dir);
      return 1;
    }
    const std::int64_t parallelFrames = lengthOf(dir / "parallel.m4a"), singleFrames = lengthOf(dir / "single.m4a");

    const unsigned cores = std::thread::hardware_concurrency();
    const double available = std::min(coresBefore, coresAfter);
    std::printf("cores: %u, join workers: %d, cores this process got when measured: %.1f before, %.1f after\n", cores,
                welm::SegmentJoiner::defaultWorkers(), coresBefore, coresAfter);
    const auto line = [&](const char* name, const RunResult& r) {
      std::printf("%-26s: %7.2f s  cpu %7.2f s  peak %6.1f MiB (join's own %5.1f MiB)  %5.0fx real time\n", name,
                  r.seconds, r.cpuSeconds, static_cast<double>(r.peakKiB) / 1024,
                  static_cast<double>(r.peakKiB - baseline.peakKiB) / 1024, minutes * 60 / r.seconds);
    };
    line("join on every core", parallel);
    line("single-thread join", single);
    line("ffmpeg decode+encode (1t)", ffmpeg);
    const double speedUp = single.seconds / parallel.seconds;
    std::printf("speed-up over the single-thread join: %.2fx (target >= 5 on 8 cores); over ffmpeg: %.2fx\n", speedUp,
                ffmpeg.seconds / parallel.seconds);
    std::printf("cpu time of the join on every core against the single-thread join: %.2fx\n",
                parallel.cpuSeconds / single.cpuSeconds);
    // What the work allows when each worker has a core of its own: an upper bound (the writer and
    // the start are not spread), for a machine too busy to measure the speed-up itself.
    std::printf("speed-up the cpu time allows with %d workers on free cores: %.1fx at most\n",
                welm::SegmentJoiner::defaultWorkers(),
                single.cpuSeconds / (parallel.cpuSeconds / welm::SegmentJoiner::defaultWorkers()));
    std::printf("peak memory of the join on every core: %.1f MiB (budget 100 MiB), of it %.1f MiB the process itself\n",
                static_cast<double>(parallel.peakKiB) / 1024, static_cast<double>(baseline.peakKiB) / 1024);
    std::printf("frames: manifest %lld, joined %lld, single-thread %lld\n", static_cast<long long>(expected),
                static_cast<long long>(parallelFrames), static_cast<long long>(singleFrames));
    const bool exact = parallelFrames == expected && singleFrames == expected;
    const bool withinMemory = parallel.peakKiB < 100 * 1024;
    // The speed-up is a budget only where the process gets eight cores; on a shared machine the
    // figures above still show it, scaled down.
    const bool speedChecked = cores >= 8 && available >= 7.5;
    const bool fastEnough = !speedChecked || speedUp >= 5;
    if (!speedChecked) std::printf("speed-up target not checked: this process did not get eight cores\n");
    if (!exact) std::fprintf(stderr, "the joined frames differ from the manifest\n");
    if (!withinMemory) std::fprintf(stderr, "the join's peak memory is over its budget\n");
    if (!fastEnough) std::fprintf(stderr, "the join misses its speed-up target\n");
    fs::remove(dir / "single.m4a");
    fs::remove(dir / "parallel.m4a");
    fs::remove(dir / "ffmpeg.m4a");
    const bool flat = peakOverLength(self, dir, session, writer.manifest().segments, hours);
    fs::remove_all(dir);
    return exact && withinMemory && fastEnough && flat ? 0 : 1;
  }
}
