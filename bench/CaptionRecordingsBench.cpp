// Measures whether live captions give their memory back between recordings: several short
// recordings from the sound server, one after another in one process as a day of meetings runs in
// the application, each with English speech in both sinks, captions on, the caption panel shown
// (offscreen) and live cleanup running against an address that refuses it (so its paragraphs come
// from the raw lines). The same recordings with captions off, in a process of their own, are the
// reference. The capture engine stops on a worker, as the application's hub stops it.
// Printed per recording: the idle resident memory a few seconds after its stop, the allocator's
// share of it (in use, and freed but kept in its arenas), and the delay from the start of the
// speech to the first caption line; before the first recording, the idle memory
// with the panel shown. The speech model's first load belongs to the first recording.
// Run under scripts/test-services (make bench does).
// Usage: CaptionRecordingsBench [recordings] [seconds]   (default: 10 recordings of 20 s)
// Exits 1 when a recording fails, a captioned recording shows no caption line, or the idle memory
// after the last captioned recording is more than 10 MiB above the idle memory after the first.
#include <QApplication>
#include <QFuture>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/APIClient.h"
#include "CaptionBenchFixture.h"
#include "Captions/CaptionPanelController.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"
#include "Captions/PocketSphinxBackend.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "Platform/SteadyAllocator.h"
#include "Platform/WorkerRun.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::spinFor;

constexpr double kGrowthBudgetMiB = 10;
// After a stop: the decoders' last finals, the cleanup's flush and the deferred deletions.
constexpr double kSettleSeconds = 3;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

bool captionShown(const welm::LiveCaptionController& captions) {
  for (const auto& line : captions.feed().lines()) {
    if (!line.text.empty()) return true;
  }
  return false;
}

struct Recorded {
  double idleMiB = 0;
  double heapInUseMiB = 0;  // the allocator's blocks in use, its own mappings included
  double heapFreeMiB = 0;   // freed but kept in its arenas
  double firstLineSeconds = -1;  // none seen
  std::int64_t droppedBuffers = 0;
};

// One recording with the given controllers; nullopt when it cannot record.
std::optional<Recorded> record(welm::LiveCaptionController& captions, double length, const bench::SpeechFiles& files,
                               bool captionsOn) {
  auto engine = bench::startCaptionedRecording(captions);
  if (!engine) return std::nullopt;
  const auto loadLimit = Clock::now() + std::chrono::seconds(60);
  while (captionsOn && !captions.lanes()->isFeeding() && Clock::now() < loadLimit) spinFor(0.02);

  Recorded recorded;
  const auto speechStart = Clock::now();
  std::optional<Clock::time_point> firstLine;
  const auto watch = QObject::connect(&captions, &welm::LiveCaptionController::changed, [&] {
    if (!firstLine && captionShown(captions)) firstLine = Clock::now();
  });
  {
    bench::SpeechPlayback speech(files);
    spinFor(length);
  }
  QObject::disconnect(watch);
  recorded.droppedBuffers = captions.droppedBuffers();
  if (firstLine) recorded.firstLineSeconds = seconds(*firstLine - speechStart);

  captions.recordingStopped();
  bool stopped = false;
  auto stopping = welm::runOnWorker([&engine, &stopped] {
    try {
      engine->stop();
      stopped = true;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "the recording did not stop: %s\n", error.what());
    }
  });
  while (!stopping.isFinished()) spinFor(0.02);
  if (!stopped) return std::nullopt;
  spinFor(kSettleSeconds);
  recorded.idleMiB = bench::selfStatusMiB("VmRSS");
  const struct mallinfo2 heap = mallinfo2();
  recorded.heapInUseMiB = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
  recorded.heapFreeMiB = static_cast<double>(heap.fordblks) / (1 << 20);
  return recorded;
}

// All recordings in this process; prints one JSON line.
int child(bool captionsOn, int recordings, double length, const bench::SpeechFiles& files) {
  QTemporaryDir settingsDir;
  auto settings = std::make_unique<welm::CaptionSettings>(welm::UserDefaults(settingsDir.filePath("Welm.conf")));
  settings->setEnabled(captionsOn);
  settings->setLocaleIdentifier("en-US");
  // Nothing listens on the discard port of the loopback: every cleanup call is refused at once.
  welm::APIClient api(QUrl(QStringLiteral("http://127.0.0.1:9")));
  auto cleanup = std::make_shared<welm::LiveCleanupController>(&api);
  welm::LiveCaptionController captions(cleanup, welm::PocketSphinxBackend::shared(), std::move(settings));
  captions.setPanelFactory([&cleanup, &settingsDir] {
    return std::make_unique<welm::CaptionPanelController>(cleanup.get(),
                                                          welm::UserDefaults(settingsDir.filePath("Panel.conf")));
  });
  captions.showPanel(false);
  spinFor(kSettleSeconds);

  kvz::Json idle = kvz::Json::array(), inUse = kvz::Json::array(), heapFree = kvz::Json::array(),
            latency = kvz::Json::array();
  std::int64_t dropped = 0;
  const double baseline = bench::selfStatusMiB("VmRSS");
  for (int i = 0; i < recordings; ++i) {
    const auto recorded = record(captions, length, files, captionsOn);
    if (!recorded) return 1;
    idle.push_back(recorded->idleMiB);
    inUse.push_back(recorded->heapInUseMiB);
    heapFree.push_back(recorded->heapFreeMiB);
    latency.push_back(recorded->firstLineSeconds);
    dropped += recorded->droppedBuffers;
  }
  captions.hidePanel();
  const kvz::Json report{{"captions", captionsOn},
                         {"baselineMiB", baseline},
                         {"idleMiB", idle},
                         {"heapInUseMiB", inUse},
                         {"heapFreeMiB", heapFree},
                         {"firstLineSeconds", latency},
                         {"droppedBuffers", dropped},
                         {"peakMiB", bench::selfStatusMiB("VmHWM")}};
  std::printf("%s\n", report.dump().c_str());
  return 0;
}

std::optional<kvz::Json> runChild(const std::string& self, bool captionsOn, int recordings, double length,
                                  const bench::SpeechFiles& files) {
  std::string out;
  if (!bench::runProgram({self, "--child", captionsOn ? "on" : "off", std::to_string(recordings),
                          std::to_string(length), files.far.string(), files.near.string()},
                         &out) ||
      out.find('{') == std::string::npos) {
    return std::nullopt;
  }
  return kvz::Json::parse(out.substr(out.rfind('{')));
}

void printRun(const kvz::Json& report) {
  const bool on = report["captions"].get<bool>();
  std::printf("captions %s: idle %.1f MiB with the panel shown before the first recording\n", on ? "on" : "off",
              report["baselineMiB"].get<double>());
  const auto& idle = report["idleMiB"];
  const auto& latency = report["firstLineSeconds"];
  for (std::size_t i = 0; i < idle.size(); ++i) {
    const double first = latency[i].get<double>();
    std::printf("  recording %2zu: idle %.1f MiB (%+.1f MiB since the first; heap %.1f MiB in use, %.1f MiB free)",
                i + 1, idle[i].get<double>(), idle[i].get<double>() - idle[0].get<double>(),
                report["heapInUseMiB"][i].get<double>(), report["heapFreeMiB"][i].get<double>());
    if (on && first >= 0) std::printf(", first caption line %.2f s after the speech began", first);
    if (on && first < 0) std::printf(", no caption line");
    std::printf("\n");
  }
  std::printf("  peak %.1f MiB, %lld caption buffers dropped\n", report["peakMiB"].get<double>(),
              static_cast<long long>(report["droppedBuffers"].get<std::int64_t>()));
}

double growth(const kvz::Json& report) {
  const auto& idle = report["idleMiB"];
  return idle.back().get<double>() - idle.front().get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the application sets it.
  welm::useSteadyAllocator();
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's figures as soon as it ends
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--child") {
    return child(args[1] == "on", std::stoi(args[2]), std::stod(args[3]), {args[4], args[5]});
  }
  if (!welm::PocketSphinxBackend::shared()->available()) {
    std::puts("the English speech model is missing");
    return 1;
  }
  const int recordings = args.size() > 0 ? std::stoi(args[0]) : 10;
  const double length = args.size() > 1 ? std::stod(args[1]) : 20;
  if (recordings < 2 || length <= 0) {
    std::puts("usage: CaptionRecordingsBench [recordings (at least 2)] [seconds]");
    return 1;
  }
  QTemporaryDir dir;
  bench::SpeechFiles files;
  if (!bench::writeSpeechFiles(dir.path().toStdString(), length + 10, files)) {
    std::puts("espeak-ng or sox cannot write the speech");
    return 1;
  }
  std::printf("%d recordings of %g s in one process, captions off (the reference) and on\n", recordings, length);
  const auto off = runChild(argv[0], false, recordings, length, files);
  if (!off) {
    std::puts("the recordings with captions off failed");
    return 1;
  }
  printRun(*off);
  const auto on = runChild(argv[0], true, recordings, length, files);
  if (!on) {
    std::puts("the recordings with captions on failed");
    return 1;
  }
  printRun(*on);

  bool ok = true;
  for (const auto& first : (*on)["firstLineSeconds"]) {
    if (first.get<double>() < 0) ok = false;
  }
  if (!ok) std::puts("FAIL: a captioned recording showed no caption line");
  const double cost = ((*on)["idleMiB"][0].get<double>() - (*on)["baselineMiB"].get<double>()) -
                      ((*off)["idleMiB"][0].get<double>() - (*off)["baselineMiB"].get<double>());
  std::printf("resident cost of captions after the first recording: %.1f MiB\n", cost);
  std::printf("idle memory from the first recording to the last: %+.1f MiB with captions, %+.1f MiB without "
              "(budget %.0f MiB with captions)\n",
              growth(*on), growth(*off), kGrowthBudgetMiB);
  if (growth(*on) > kGrowthBudgetMiB) ok = false;
  std::puts(ok ? "budgets held" : "FAIL: a budget was missed");
  return ok ? 0 : 1;
}
