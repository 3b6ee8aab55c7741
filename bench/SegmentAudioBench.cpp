// Times the segment writer and the join on a long two-channel recording against the ffmpeg
// command doing the same work on the same audio, and shows that the join's peak memory does not
// grow with the recording's length. Usage: SegmentAudioBench [minutes]   (default 10)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "Capture/SegmentWriter.h"
#include "KVZCore/Text/PathComponent.h"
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
  long peakKiB = 0;
  bool ok = false;
};

// Runs a program to completion: wall time and its peak resident memory. The peak is read from
// the child's own VmHWM while it runs; the rusage figure of a spawned child would include this
// process's peak, which exec carries over.
RunResult run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  long peak = 0;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return {};
    peak = std::max(peak, bench::highWaterKiB(pid));
    ::usleep(2000);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), peak,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Speech-band tones with a slow level change and some noise, so the encoder has real work.
void makeSignal(std::int64_t frames, std::vector<float>& mic, std::vector<float>& system) {
  mic.resize(static_cast<std::size_t>(frames));
  system.resize(static_cast<std::size_t>(frames));
  std::uint32_t noise = 12345;
  const auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
  };
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double level = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
    mic[static_cast<std::size_t>(i)] = static_cast<float>(
        level * (0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1330 * t)) +
        0.02 * next());
    system[static_cast<std::size_t>(i)] = static_cast<float>(
        (1 - level) * (0.15 * std::sin(2 * std::numbers::pi * 180 * t) + 0.08 * std::sin(2 * std::numbers::pi * 2900 * t)) +
        0.02 * next());
  }
}

void writeRawInterleaved(const fs::path& path, const std::vector<float>& mic, const std::vector<float>& system) {
  std::ofstream out(path, std::ios::binary);
  std::vector<float> block;
  for (std::size_t at = 0; at < mic.size(); at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, mic.size() - at);
    block.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      block[2 * i] = mic[at + i];
      block[2 * i + 1] = system[at + i];
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(float)));
  }
}

// Child mode: join the given segments (each "path:frames") into `output`, for a clean peak
// memory figure.
int joinOnly(int argc, char** argv) {
  std::vector<welm::SegmentWriter::JoinSegment> segments;
  for (int i = 3; i < argc; ++i) {
    const std::string spec = argv[i];
    const auto colon = spec.rfind(':');
    segments.push_back({spec.substr(0, colon), std::stoll(spec.substr(colon + 1))});
  }
  return welm::SegmentWriter::join(segments, argv[2], kBitRatePerChannel, kRate) > 0 ? 0 : 1;
}

std::vector<std::string> joinArgs(const fs::path& self, const fs::path& output,
                                  const std::vector<kvz::RecordingManifest::Segment>& segments, const fs::path& dir,
                                  std::size_t count) {
  std::vector<std::string> args = {self.string(), "--join-only", output.string()};
  for (std::size_t i = 0; i < count && i < segments.size(); ++i) {
    args.push_back((dir / segments[i].file).string() + ":" + std::to_string(segments[i].frames));
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  QLoggingCategory::setFilterRules("co.quorvanelab.kvz.*.debug=false");
  if (argc >= 3 && std::string(argv[1]) == "--join-only") return joinOnly(argc, argv);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  const auto frames = static_cast<std::int64_t>(minutes * 60 * kRate);
  const fs::path self = fs::read_symlink("/proc/self/exe");

  char pattern[] = "/tmp/welm-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path session = dir / "session";
  fs::create_directories(session);

  std::vector<float> mic, system;
  makeSignal(frames, mic, system);
  writeRawInterleaved(dir / "input.f32", mic, system);
  std::printf("audio: %.1f min, two channels, 48000 Hz, %d bit/s\n", minutes, 2 * kBitRatePerChannel);

  // 1. The segment writer, fed like the capture pump, against ffmpeg encoding the same PCM.
  auto start = Clock::now();
  welm::SegmentWriter writer(session, "bench", kvz::Date{}, kRate, 60, kBitRatePerChannel);
  writer.openSegment(0);
  for (std::int64_t at = 0; at < frames; at += kPumpBlock) {
    const auto n = static_cast<std::size_t>(std::min(kPumpBlock, frames - at));
    writer.write({mic.data() + at, n}, {system.data() + at, n});
  }
  writer.closeCurrentSegment(true);
  const double writerSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  mic = {};
  system = {};

  const auto ffmpegEncode = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2",
                                 "-i", (dir / "input.f32").string(), "-c:a", "aac", "-b:a", "160k", "-f", "ipod",
                                 (dir / "ffmpeg-encode.m4a").string()});
  if (!ffmpegEncode.ok) {
    std::fprintf(stderr, "ffmpeg encode failed\n");
    return 1;
  }

  // 2. The join of those segments, against ffmpeg decoding and re-encoding the same segments.
  const auto segments = writer.manifest().segments;
  {
    std::ofstream list(dir / "segments.txt");
    for (const auto& s : segments) list << "file '" << (session / s.file).string() << "'\n";
  }
  const auto ourJoin = run(joinArgs(self, session / "recording.m4a", segments, session, segments.size()));
  const auto ffmpegJoin = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                               (dir / "segments.txt").string(), "-c:a", "aac", "-b:a", "160k", "-f", "ipod",
                               (dir / "ffmpeg-join.m4a").string()});
  // 3. Peak memory of a join of a fifth of the segments, to compare with the whole one.
  const std::size_t few = std::max<std::size_t>(1, segments.size() / 5);
  const auto shortJoin = run(joinArgs(self, dir / "short.m4a", segments, session, few));
  if (!ourJoin.ok || !ffmpegJoin.ok || !shortJoin.ok) {
    std::fprintf(stderr, "a join failed\n");
    return 1;
  }

  std::printf("segment writer : %7.2f s   ffmpeg encode        : %7.2f s   ratio %.2f (target <= 1.20)\n",
              writerSeconds, ffmpegEncode.seconds, writerSeconds / ffmpegEncode.seconds);
  std::printf("join           : %7.2f s   ffmpeg decode+encode : %7.2f s   ratio %.2f (target <= 1.30)\n",
              ourJoin.seconds, ffmpegJoin.seconds, ourJoin.seconds / ffmpegJoin.seconds);
  std::printf("join peak memory: %ld KiB for %zu segments, %ld KiB for %zu segments (ffmpeg: %ld KiB)\n",
              ourJoin.peakKiB, segments.size(), shortJoin.peakKiB, few, ffmpegJoin.peakKiB);
  const double extraMinutes = static_cast<double>(segments.size() - few);
  if (extraMinutes > 0) {
    std::printf("join peak memory growth: %.0f KiB per minute of audio (the muxer's index of the output file)\n",
                static_cast<double>(ourJoin.peakKiB - shortJoin.peakKiB) / extraMinutes);
  }
  std::printf("realtime factor: writer %.0fx, join %.0fx\n", minutes * 60 / writerSeconds, minutes * 60 / ourJoin.seconds);

  fs::remove_all(dir);
  return 0;
}
