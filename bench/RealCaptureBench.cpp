// Measures what a recording from the sound server costs: the capture engine records the default
// input (with echo cancellation) and the monitor of the default output while tones play into both,
// and the recording process's CPU time and peak memory are printed next to parec recording the same
// two streams for the same time and ffmpeg encoding that recording again, measured in the same run.
// Each length runs in a process of its own, so its peak memory is that recording's alone.
// Run under scripts/test-services (make bench does): its "micsink" feeds the default input. On a
// desktop without that sink only the output gets a tone and the input records what it hears.
// Usage: RealCaptureBench [seconds...]   (default: 60 600)
// Exits 1 when no sound server answers, a recording fails, or a budget is missed: while recording,
// the whole process under 5% of one core (CPU seconds over recorded seconds; the stop's flush and
// join are shown apart), peak memory under 64 MB, and the longest recording's peak at most 4 MB
// above the shortest's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include "Capture/CaptureEngine.h"
#include "Platform/PulseConnection.h"
#include "Capture/SoundServer/SoundServerSources.h"

extern char** environ;

namespace {

constexpr double kCpuBudgetPercent = 5;
constexpr double kPeakBudgetMB = 64;
constexpr double kGrowthBudgetMB = 4;
constexpr int kToneRate = 48000;

double cpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Starts a program in a process group of its own (so a pipeline stops as a whole), stdout to
// `output` when given. Returns -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& args, const std::string& output = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!output.empty())
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

struct Finished {
  bool exited = false;  // false: killed by a signal, or never started
  int code = -1;
  double cpu = 0;
};

Finished reap(pid_t pid, int options = 0) {
  Finished result;
  int status = 0;
  rusage usage {};
  if (pid <= 0 || ::wait4(pid, &status, options, &usage) != pid) return result;
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.cpu = cpuSeconds(usage);
  return result;
}

// Stops a child's process group and returns what it used.
Finished stopChild(pid_t pid) {
  if (pid <= 0) return {};
  ::kill(-pid, SIGTERM);
  return reap(pid);
}

// Waits for a child up to `limit`; kills its group when it takes longer (std::nullopt).
std::optional<Finished> waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return reap(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(-pid, SIGKILL);
  reap(pid);
  return std::nullopt;
}

// --tone HZ SECONDS: a sine as raw 16-bit mono PCM on stdout, for paplay --raw.
int tone(double frequency, double seconds) {
  std::vector<std::int16_t> block(kToneRate / 10);
  const auto frames = static_cast<std::int64_t>(seconds * kToneRate);
  for (std::int64_t i = 0; i < frames; i += static_cast<std::int64_t>(block.size())) {
    for (std::size_t j = 0; j < block.size(); ++j) {
      const double t = static_cast<double>(i + static_cast<std::int64_t>(j)) / kToneRate;
      block[j] = static_cast<std::int16_t>(std::lround(0.3 * 32767 * std::sin(2 * std::numbers::pi * frequency * t)));
    }
    if (std::fwrite(block.data(), sizeof(std::int16_t), block.size(), stdout) != block.size()) return 0;
  }
  return 0;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), or -1. The peak (VmHWM) is read there
// rather than from wait4: a spawned child's ru_maxrss starts at its parent's resident size.
long statusKiB(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

long residentKiB() { return statusKiB("self", "VmRSS"); }

// The 1-minute load average, as /proc/loadavg gives it ("?" when unreadable).
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  return file >> first ? first : "?";
}

// "name:cpu,name:cpu" of this process's threads, CPU seconds summed per thread name.
std::string threadTimes() {
  std::map<std::string, double> byName;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == ',' || c == ':'; }, '_');
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int index = 3; rest >> field; ++index) {  // stat fields are numbered from 1; state is 3
      if (index == 14) user = std::atof(field.c_str());
      if (index == 15) {
        system = std::atof(field.c_str());
        break;
      }
    }
    byName[name] += (user + system) / ticks;
  }
  std::string out;
  for (const auto& [name, cpu] : byName) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", cpu);
    out += (out.empty() ? "" : ",") + name + ":" + seconds;
  }
  return out.empty() ? "-" : out;
}

// --record SECONDS: one recording in this process. Prints "audio=<s> recordCpu=<s> stopCpu=<s>
// stopWall=<s> recordPeakKiB=<KiB> earlyKiB=<KiB> lateKiB=<KiB> vp=<0|1> system=<state>
// threads=<name:s,...>" and "file=<recording>", then "folder=<data folder>" and "peakKiB=<KiB>" as
// the process ends; or "error=<why>". recordCpu is the whole process from before start to the
// stop; stopCpu the stop itself (flush and segment join).
int record(double seconds) {
  char pattern[] = "/tmp/welm-real-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", pattern, 1);
  int argc = 1;
  char name[] = "RealCaptureBench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules("co.quorvanelab.kvz.*.debug=false\nco.quorvanelab.kvz.*.info=false");

  const auto processCpu = [] {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
  };
  int rc = 0;
  {
    welm::CaptureEngine::Options options;  // the app's values: 60 s segments, voice processing on
    welm::CaptureEngine engine(options, welm::soundServerSources());
    try {
      const double cpuBefore = processCpu();
      engine.start(welm::CaptureEngine::makeSessionID());
      long early = 0, late = 0;
      std::string threads;
      QTimer::singleShot(std::chrono::milliseconds(std::lround(seconds * 250)), [&] { early = residentKiB(); });
      QTimer::singleShot(std::chrono::milliseconds(std::lround(seconds * 1000)), [&] {
        late = residentKiB();
        threads = threadTimes();
        QCoreApplication::quit();
      });
      QCoreApplication::exec();
      const auto routing = engine.microphoneRouting();
      const auto system = std::string(welm::CaptureEngine::rawValue(engine.systemAudioState()));
      const double cpuRecording = processCpu();
      const long recordingPeak = statusKiB("self", "VmHWM");
      const auto stopStarted = std::chrono::steady_clock::now();
      const auto recording = engine.stop();
      const double stopWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStarted).count();
      std::printf("audio=%.3f recordCpu=%.3f stopCpu=%.3f stopWall=%.3f recordPeakKiB=%ld earlyKiB=%ld lateKiB=%ld "
                  "vp=%d system=%s threads=%s\n",
                  recording.duration, cpuRecording - cpuBefore, processCpu() - cpuRecording, stopWall, recordingPeak,
                  early, late,
                  routing && routing->activeVoiceProcessing ? 1 : 0, system.c_str(), threads.c_str());
      // Left for the caller's reference encode; it removes the folder.
      std::printf("file=%s\n", recording.fileURL.c_str());
    } catch (const std::exception& e) {
      std::printf("error=%s\n", e.what());
      rc = 2;
    }
  }
  if (rc != 0) std::filesystem::remove_all(pattern);
  if (rc == 0) std::printf("folder=%s\npeakKiB=%ld\n", pattern, statusKiB("self", "VmHWM"));
  return rc;
}

struct Server {
  std::string defaultSink;
  bool hasMicrophoneFeed = false;  // the test services' "micsink" behind the default input
};

// What the sound server offers, or a clear reason on stderr and std::nullopt.
std::optional<Server> probeServer() {
  try {
    welm::PulseConnection::Options options;
    options.clientName = "RealCaptureBench";
    welm::PulseConnection connection(options);
    const auto info = connection.serverInfo();
    if (info.defaultSink.empty() || info.defaultSource.empty()) {
      std::fprintf(stderr, "RealCaptureBench: the sound server has no default %s.\n",
                   info.defaultSink.empty() ? "output" : "input");
      return std::nullopt;
    }
    return Server{info.defaultSink, connection.sinkInfo("micsink").has_value()};
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "RealCaptureBench: no sound server is reachable (%s). Run it under scripts/test-services "
                 "(make bench does) or in a desktop session.\n",
                 e.what());
    return std::nullopt;
  }
}

std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

struct Measured {
  double seconds = 0;
  double peakMB = 0;
};

// One length: tones, the two parec references and the recording process, all at once.
std::optional<Measured> measure(const Server& server, double seconds, std::vector<std::string>& misses) {
  const std::string self = selfPath();
  const std::string length = std::to_string(seconds + 30);
  std::vector<std::pair<std::string, std::string>> tones{{server.defaultSink, "1000"}};
  if (server.hasMicrophoneFeed) tones.emplace_back("micsink", "440");
  std::vector<pid_t> players;
  for (const auto& [device, frequency] : tones)
    players.push_back(spawn({"sh", "-c",
                             "exec " + quoted(self) + " --tone " + frequency + " " + length +
                                 " | exec paplay --raw --format=s16le --rate=48000 --channels=1 --device=" +
                                 quoted(device)}));
  std::vector<pid_t> references;
  for (const char* device : {"@DEFAULT_SOURCE@", "@DEFAULT_MONITOR@"})
    references.push_back(spawn({"parec", std::string("--device=") + device, "--format=float32le", "--raw", "/dev/null"}));

  const std::string out = std::filesystem::temp_directory_path() / ("welm-real-bench-" + std::to_string(::getpid()));
  const pid_t child = spawn({self, "--record", std::to_string(seconds)}, out);
  const auto started = std::chrono::steady_clock::now();
  const auto finished = waitFor(child, std::chrono::seconds(static_cast<long>(seconds) + 120));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::vector<Finished> referenceUse;
  std::vector<long> referencePeakKiB;
  for (const pid_t p : references) {
    referencePeakKiB.push_back(statusKiB(std::to_string(p), "VmHWM"));
    referenceUse.push_back(stopChild(p));
  }
  for (const pid_t p : players) stopChild(p);

  std::ifstream result(out);
  std::string line, more;
  std::getline(result, line);
  while (std::getline(result, more)) line += " " + more;
  result.close();
  std::filesystem::remove(out);
  const auto values = fields(line);
  if (!finished) {
    std::printf("%.0f s: the recording did not finish within %.0f s; stopped it.\n", seconds, wall);
    return std::nullopt;
  }
  if (!finished->exited || finished->code != 0 || !values.contains("audio")) {
    const auto error = line.rfind("error=", 0) == 0 ? line.substr(6) : line;
    std::printf("%.0f s: the recording failed (exit %d): %s\n", seconds, finished->code,
                error.empty() ? "no output" : error.c_str());
    return std::nullopt;
  }

  const double audio = std::atof(values.at("audio").c_str());
  const double recordCpu = std::atof(values.at("recordCpu").c_str());
  const bool vp = values.at("vp") == "1";
  const double cpuPercent = audio > 0 ? 100 * recordCpu / audio : 100;
  const double peakMB = std::atof(values.contains("peakKiB") ? values.at("peakKiB").c_str() : "0") / 1024;
  std::printf("%.0f s recording (%.1f s of audio; voice processing %s; system audio %s; tones into %s):\n", seconds,
              audio, vp ? "on" : "off", values.at("system").c_str(),
              server.hasMicrophoneFeed ? "output and input" : "output only");
  // CPU time per recorded second grows with the machine's load (caches, frequency, wake-ups): the
  // load it ran at goes with the figures.
  std::printf("  machine load while recording: %s on %u cores (1-minute average)\n", loadAverage().c_str(),
              std::thread::hardware_concurrency());
  std::printf("  recording process while recording: %.2f s CPU = %.2f%% of one core\n", recordCpu, cpuPercent);
  std::printf("  its peak memory: %.1f MB, %.1f MB of it before the stop (resident %.1f MB after a quarter, %.1f MB "
              "at the end)\n",
              peakMB, std::atof(values.at("recordPeakKiB").c_str()) / 1024,
              std::atof(values.at("earlyKiB").c_str()) / 1024, std::atof(values.at("lateKiB").c_str()) / 1024);
  std::printf("  stop (flush and join of the segments): %.2f s CPU in %.2f s; the process's whole life: %.2f s CPU\n",
              std::atof(values.at("stopCpu").c_str()), std::atof(values.at("stopWall").c_str()), finished->cpu);
  std::string threads;
  std::istringstream list(values.at("threads"));
  for (std::string item; std::getline(list, item, ',');) {
    const auto colon = item.find(':');
    if (colon == std::string::npos || audio <= 0) continue;
    char share[128];
    std::snprintf(share, sizeof share, "%s%s %.2f%%", threads.empty() ? "" : ", ", item.substr(0, colon).c_str(),
                  100 * std::atof(item.c_str() + colon + 1) / audio);
    threads += share;
  }
  std::printf("  by thread (of one core): %s\n", threads.c_str());
  if (referenceUse.size() == 2 && referenceUse[0].cpu + referenceUse[1].cpu > 0) {
    const double referenceCpu = referenceUse[0].cpu + referenceUse[1].cpu;
    std::printf("  reference, parec recording the same two streams (two processes): %.2f s CPU = %.2f%% of one "
                "core; peak memory %.1f + %.1f MB\n",
                referenceCpu, 100 * referenceCpu / wall, static_cast<double>(referencePeakKiB[0]) / 1024,
                static_cast<double>(referencePeakKiB[1]) / 1024);
  } else {
    std::printf("  reference: parec did not run\n");
  }
  // The second reference: ffmpeg decoding this very recording and encoding it again with the app's
  // coder and bit rate, so the share of the AAC encoder shows.
  if (values.contains("file")) {
    const auto encode = reap(spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                    values.at("file"), "-c:a", "aac", "-aac_coder", "fast", "-b:a", "160k", "-f",
                                    "null", "-"}));
    if (encode.exited && encode.code == 0)
      std::printf("  reference, ffmpeg decoding this recording and encoding it again (AAC, fast coder, 160 kbit/s): "
                  "%.2f s CPU = %.2f%% of one core\n",
                  encode.cpu, audio > 0 ? 100 * encode.cpu / audio : 0.0);
  }
  if (values.contains("folder") && values.at("folder").rfind("/tmp/welm-real-bench-", 0) == 0)
    std::filesystem::remove_all(values.at("folder"));
  std::fflush(stdout);

  char label[64];
  std::snprintf(label, sizeof label, "%.0f s", seconds);
  if (!vp) misses.push_back(std::string(label) + ": voice processing did not run, so the figures do not count");
  if (values.at("system") != "running") misses.push_back(std::string(label) + ": system audio was not running");
  if (cpuPercent >= kCpuBudgetPercent)
    misses.push_back(std::string(label) + ": CPU " + std::to_string(cpuPercent) + "% is not under 5%");
  if (peakMB >= kPeakBudgetMB)
    misses.push_back(std::string(label) + ": peak memory " + std::to_string(peakMB) + " MB is not under 64 MB");
  return Measured{seconds, peakMB};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--record") return record(std::atof(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "--tone") return tone(std::atof(argv[2]), std::atof(argv[3]));
  std::vector<double> lengths;
  for (int i = 1; i < argc; ++i) {
    const double seconds = std::atof(argv[i]);
    if (seconds < 5) {
      std::fprintf(stderr, "usage: RealCaptureBench [seconds...]  (each at least 5; default 60 600)\n");
      return 2;
    }
    lengths.push_back(seconds);
  }
  if (lengths.empty()) lengths = {60, 600};

  const auto server = probeServer();
  if (!server) return 1;
  std::vector<std::string> misses;
  std::vector<Measured> measured;
  for (const double seconds : lengths) {
    const auto result = measure(*server, seconds, misses);
    if (!result) return 1;
    measured.push_back(*result);
  }
  if (measured.size() > 1) {
    const auto [shortest, longest] = std::minmax_element(
        measured.begin(), measured.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    const double growth = longest->peakMB - shortest->peakMB;
    std::printf("peak memory of the %.0f s recording minus the %.0f s one: %+.1f MB\n", longest->seconds,
                shortest->seconds, growth);
    if (growth > kGrowthBudgetMB)
      misses.push_back("peak memory grows " + std::to_string(growth) + " MB from the shortest to the longest recording");
  }
  for (const auto& miss : misses) std::printf("BUDGET MISSED: %s\n", miss.c_str());
  if (misses.empty()) std::printf("within budget: under 5%% of one core, peak under 64 MB, growth at most 4 MB\n");
  return misses.empty() ? 0 : 1;
}
