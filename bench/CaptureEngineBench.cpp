// Measures what a running recording costs: the capture engine records test tones for a while
// (frame clock, channel buffers, pump, metering, AAC segments of both channels) and its CPU time
// is compared with ffmpeg encoding the same length of two-channel audio, measured in the same run.
// Also shows that resident memory stays flat while recording.
// Usage: CaptureEngineBench [seconds]   (default 30)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

#include "Capture/CaptureEngine.h"

// Runs the capture engine on synthetic sources inside this process, then encodes matching tones
// with ffmpeg in a child process, and prints both CPU costs. The engine's cost is the difference
// of two readings of this process's counters, while ffmpeg's comes from the usage record collected
// when the child is reaped. The tones are written before the first reading and ffmpeg starts after
// the engine has stopped, so neither adds to the engine's figure. The results are only printed: a
// high cost or a failed ffmpeg run does not change the exit code.
extern char** environ;

namespace {

double cpuSeconds(const rusage& usage) {
  // Whole seconds and microseconds are summed apart, so no carry is needed: 1 s 700000 µs user
  // plus 0 s 600000 µs system gives 1 + 1.3 = 2.3.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
  // RUSAGE_SELF covers all threads of the process, so work the engine does off the main thread
  // counts too.
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuSeconds(usage);
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; atol then passes the blanks and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// CPU seconds a program used, or a negative number when it failed.
double childCpuSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay alive and unchanged until the spawn
  // returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage {};
  // wait4 reports the usage of this one child. Death by a signal counts as failure, like a nonzero
  // exit code.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return cpuSeconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
  QLoggingCategory::setFilterRules("co.quorvanelab.kvz.*.debug=false\nco.quorvanelab.kvz.*.info=false");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  // Must be a writable array, because mkdtemp replaces the X's in place with the name it created.
  char pattern[] = "/tmp/welm-capture-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);

  // The same two tones as raw PCM for the reference encode.
  {
    std::ofstream raw(dir / "tones.f32", std::ios::binary);
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    std::vector<float> block;
    for (std::int64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / 48000;
      block.push_back(static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 440 * t)));
      block.push_back(static_cast<float>(0.0625 * std::sin(2 * std::numbers::pi * 1000 * t)));
      // Two floats are added per frame, so the block reaches exactly 65536 floats, which is 32768
      // frames or 256 KiB.
      if (block.size() >= 65536) {
        raw.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(float)));
        block.clear();
      }
    }
    // Writes the remainder: 30 s is 1440000 frames, 43 full blocks and 30976 frames left over.
    raw.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(float)));
  }

  welm::CaptureEngine::Options options;
  options.syntheticSources = true;
  welm::CaptureEngine engine(options, {});
  const double cpuBefore = ownCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  engine.start(welm::CaptureEngine::makeSessionID());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 4));
  const long earlyKiB = residentKiB();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds * 3 / 4));
  const long lateKiB = residentKiB();
  // Read before stop(), so finishing and joining the segments stays out of the recording cost and
  // is timed separately.
  const double recordingCpu = ownCpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const auto stopBefore = std::chrono::steady_clock::now();
  const auto recording = engine.stop();
  const double stopWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopBefore).count();

  // The raw file has no header, so the format, rate and channel count given here must match what
  // the loop above wrote.
  const double ffmpegCpu =
      childCpuSeconds({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i",
                       (dir / "tones.f32").string(), "-c:a", "aac", "-b:a", "160k", "-f", "ipod",
                       (dir / "reference.m4a").string()});
  std::printf("recorded %.1f s (%.1f s of audio), stop and join took %.2f s\n", wall, recording.duration, stopWall);
  std::printf("engine while recording: %.2f s CPU = %.1f%% of one core\n", recordingCpu, 100 * recordingCpu / wall);
  if (ffmpegCpu >= 0) {
    std::printf("ffmpeg encoding the same audio: %.2f s CPU = %.1f%% of its duration; engine/ffmpeg ratio %.2f\n",
                ffmpegCpu, 100 * ffmpegCpu / seconds, recordingCpu / ffmpegCpu);
  } else {
    std::printf("ffmpeg reference not available\n");
  }
  std::printf("resident memory: %ld KiB after a quarter, %ld KiB at the end\n", earlyKiB, lateKiB);
  std::filesystem::remove_all(dir);
  return 0;
}
