// Measures what live captions cost during a recording from the sound server: English speech plays
// into the output sink and (another voice) into the microphone sink while the capture engine
// records, once with captions on and once off for the same length, in the same run. Each recording
// runs in a process of its own so that its peak memory is its own. Printed per run: the process's
// CPU while recording, the decoding threads apart (their real-time factor: CPU seconds per second
// of audio, per decoder) and the caption buffers they dropped, the CPU of every other thread (the
// capture side), the recording's dropped frames and clamped gaps, and the peak resident memory
// while recording and after the stop's join. The longer runs also take their peak at the first
// run's length, so growth over a recording is measured inside one process: separate processes
// differ by a few MB from the start (thread start order decides which allocator arena serves whom).
// Run under scripts/test-services (make bench does).
// Usage: RealCaptionsBench [seconds...]   (default: 60 600; captions off runs only for the first)
// Exits 1 when a recording fails or a budget is missed: with captions on no dropped frame and no
// gap, the capture side's CPU within 1 percentage point of the run without captions, and the
// longest run's peak while recording at most 4 MB above its own peak at the first run's length.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "Capture/CaptureEngine.h"
#include "Captions/DecodingThread.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/PocketSphinxBackend.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "CaptionBenchFixture.h"

namespace {

namespace fs = std::filesystem;
using bench::spinFor;
using Clock = std::chrono::steady_clock;

constexpr double kCaptureCpuMarginPoints = 1;
constexpr double kGrowthBudgetMB = 4;

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ThreadTime {
  std::string name;
  double cpuSeconds = 0;
};

// Every thread of this process by id: its name and CPU seconds so far.
std::map<std::string, ThreadTime> threadTimes() {
  std::map<std::string, ThreadTime> times;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream statFile(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 13) continue;  // utime and stime are the 12th and 13th after the name
    times[task.path().filename().string()] = {stat.substr(open + 1, close - open - 1),
                                              (std::stod(fields[11]) + std::stod(fields[12])) / ticks};
  }
  return times;
}

// One recording in this process; prints one JSON line.
int child(double seconds, double markSeconds, bool captionsOn, const std::string& farFile, const std::string& nearFile) {
  auto settings = std::make_unique<welm::CaptionSettings>(
      welm::UserDefaults(QString::fromStdString(
          (fs::temp_directory_path() / ("welm-bench-" + std::to_string(::getpid()) + ".conf")).string())));
  settings->setEnabled(captionsOn);
  settings->setLocaleIdentifier("en-US");
  welm::LiveCaptionController captions(nullptr, welm::PocketSphinxBackend::shared(), std::move(settings));

  auto recording = bench::startCaptionedRecording(captions);
  if (!recording) return 1;
  welm::CaptureEngine& engine = *recording;
  const auto loadLimit = Clock::now() + std::chrono::seconds(60);
  while (captionsOn && !captions.lanes()->isFeeding() && Clock::now() < loadLimit) spinFor(0.05);
  spinFor(1);

  bench::SpeechPlayback speech({farFile, nearFile});
  const auto startThreads = threadTimes();
  const double startCpu = processCpuSeconds();
  const double mark = std::clamp(markSeconds, 0.0, seconds);
  spinFor(mark);
  const double peakAtMark = bench::selfStatusMiB("VmHWM");
  spinFor(seconds - mark);
  const double cpu = processCpuSeconds() - startCpu;
  const auto endThreads = threadTimes();
  const auto dropped = captions.droppedBuffers();
  const auto stats = engine.stats();
  speech.stop();

  double decoderCpu = 0, otherCpu = 0;
  int decoders = 0;
  for (const auto& [tid, end] : endThreads) {
    const auto begun = startThreads.find(tid);
    const double used = end.cpuSeconds - (begun == startThreads.end() ? 0 : begun->second.cpuSeconds);
    if (end.name == welm::DecodingThread::name) {
      decoderCpu += used;
      ++decoders;
    } else {
      otherCpu += used;
    }
  }
  // The join at stop decodes and encodes every segment on several cores: its memory belongs to
  // the recording engine, not to captions, so the peak while recording is taken apart.
  const double recordingPeak = bench::selfStatusMiB("VmHWM");
  captions.recordingStopped();
  spinFor(0.5);
  try {
    engine.stop();
  } catch (const std::exception&) {
  }
  const kvz::Json report{{"seconds", seconds},
                         {"captions", captionsOn},
                         {"processCpuPercent", 100 * cpu / seconds},
                         {"decoders", decoders},
                         {"decoderRealTimeFactor", decoders > 0 ? decoderCpu / decoders / seconds : 0.0},
                         {"droppedCaptionBuffers", dropped},
                         {"captureCpuPercent", 100 * otherCpu / seconds},
                         {"droppedFrames", stats.micDroppedFrames + stats.systemDroppedFrames},
                         {"clampedGaps", stats.micClampedGaps + stats.systemClampedGaps},
                         {"markSeconds", mark},
                         {"peakAtMarkMB", peakAtMark},
                         {"recordingPeakMB", recordingPeak},
                         {"peakMB", bench::selfStatusMiB("VmHWM")}};
  std::printf("%s\n", report.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--child") {
    return child(std::stod(args[1]), std::stod(args[2]), args[3] == "on", args[4], args[5]);
  }
  if (!welm::PocketSphinxBackend::shared()->available()) {
    std::puts("the English speech model is missing");
    return 1;
  }
  std::vector<double> lengths;
  for (const auto& arg : args) lengths.push_back(std::stod(arg));
  if (lengths.empty()) lengths = {60, 600};

  QTemporaryDir dir;
  const double longest = *std::max_element(lengths.begin(), lengths.end());
  bench::SpeechFiles speech;
  if (!bench::writeSpeechFiles(dir.path().toStdString(), longest + 10, speech)) {
    std::puts("espeak-ng or sox cannot write the speech");
    return 1;
  }

  std::vector<kvz::Json> results;
  bool ok = true;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    for (const bool on : i == 0 ? std::vector<bool>{false, true} : std::vector<bool>{true}) {
      std::string out;
      if (!bench::runProgram({argv[0], "--child", std::to_string(lengths[i]), std::to_string(lengths[0]), on ? "on" : "off",
                speech.far.string(), speech.near.string()},
               &out)) {
        std::printf("the %gs recording with captions %s failed\n", lengths[i], on ? "on" : "off");
        return 1;
      }
      const auto report = kvz::Json::parse(out.substr(out.rfind('{')));
      std::printf("%6.0fs captions %-3s  process CPU %5.2f%%  capture side %5.2f%%  decoders %d at real-time factor "
                  "%.3f, %lld caption buffers dropped  dropped frames %lld, gaps %lld  peak %.1f MB while recording, %.1f MB with the join\n",
                  lengths[i], on ? "on" : "off", report["processCpuPercent"].get<double>(),
                  report["captureCpuPercent"].get<double>(), report["decoders"].get<int>(),
                  report["decoderRealTimeFactor"].get<double>(),
                  static_cast<long long>(report["droppedCaptionBuffers"].get<std::int64_t>()),
                  static_cast<long long>(report["droppedFrames"].get<std::int64_t>()),
                  static_cast<long long>(report["clampedGaps"].get<std::int64_t>()), report["recordingPeakMB"].get<double>(),
                  report["peakMB"].get<double>());
      if (on && (report["droppedFrames"].get<std::int64_t>() != 0 || report["clampedGaps"].get<std::int64_t>() != 0)) {
        std::puts("  FAIL: the recording lost frames with captions on");
        ok = false;
      }
      results.push_back(report);
    }
  }
  const double off = results[0]["captureCpuPercent"].get<double>();
  const double on = results[1]["captureCpuPercent"].get<double>();
  std::printf("capture side with captions on %.2f%% vs off %.2f%% (budget: within %.0f point)\n", on, off,
              kCaptureCpuMarginPoints);
  if (on - off > kCaptureCpuMarginPoints) ok = false;
  if (results.size() > 2) {
    const auto& last = results.back();
    const double growth = last["recordingPeakMB"].get<double>() - last["peakAtMarkMB"].get<double>();
    std::printf("peak memory while recording: %.1f MB at %gs, %.1f MB at %gs: %.1f MB more (budget %.0f MB); "
                "the separate %gs run: %.1f MB\n",
                last["peakAtMarkMB"].get<double>(), lengths[0], last["recordingPeakMB"].get<double>(),
                last["seconds"].get<double>(), growth, kGrowthBudgetMB, lengths[0],
                results[1]["recordingPeakMB"].get<double>());
    if (growth > kGrowthBudgetMB) ok = false;
  }
  std::puts(ok ? "budgets held" : "FAIL: a budget was missed");
  return ok ? 0 : 1;
}
