// Uploads a large recording through the upload queue to the stand-in backend and compares it with
// `curl -T` sending the same file to the same storage route in the same run. The stand-in runs as
// its own process (welm-standin), so the memory figures are this process's alone.
// Usage: UploadQueueBench [--size-mb N] [--standin PATH]   (default 1024 MiB, the build's stand-in)
// Prints the figures; exits 1 when the peak memory reaches 100 MiB or the queue gets less than half
// of curl's throughput.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include "API/APIClient.h"
#include "Capture/RecordingStore.h"
#include "Upload/UploadQueue.h"
#include "Upload/UploadStore.h"

namespace {

namespace fs = std::filesystem;

// A double, so the rates below divide without truncation; where a byte count is needed it is cast
// to an integer before multiplying.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kMemoryBudgetMiB = 100;
constexpr double kThroughputBudget = 0.5;

// Finds the first line of /proc/self/status that starts with `field` and reads the number behind
// it; atol skips the blanks and stops at the unit, so "VmHWM:   51200 kB" gives 51200. Pass the
// name with its colon, or a longer name with the same beginning could match. Returns -1 when no
// line matches.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// Resets the kernel's peak-resident figure (VmHWM) to what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Blocks its caller but keeps a nested Qt event loop running until the task ends, which the
// network replies need. A QCoreApplication must therefore exist first.
template <class T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// Pseudo-random bytes, so nothing on the way can compress them.
bool writeFile(const fs::path& path, std::int64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The seed must not be zero: shifting and xoring zero gives zero for ever. Being fixed, it makes
  // runs of the same size write the same bytes.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::int64_t written = 0; written < bytes && out;) {
    // Refilled for each chunk, with the state carried on, so the file is not one block of 1 MiB
    // repeated.
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // The last chunk is cut to what is left: with 1.5 MiB asked for, the second pass writes 0.5
    // MiB.
    const std::int64_t chunk = std::min<std::int64_t>(bytes - written, static_cast<std::int64_t>(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), chunk);
    written += chunk;
  }
  return static_cast<bool>(out);
}

struct Standin {
  QProcess process;
  QString baseUrl;
};

bool startStandin(Standin& standin, const QString& program) {
  standin.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  standin.process.start(program, {"--idle-exit", "900"});
  if (!standin.process.waitForStarted(10000) || !standin.process.waitForReadyRead(10000)) return false;
  standin.baseUrl = QString::fromUtf8(standin.process.readLine()).trimmed();
  return !standin.baseUrl.isEmpty();
}

// Seconds curl takes to PUT `file` to a fresh storage address of the stand-in; none on failure.
std::optional<double> curlUpload(welm::APIClient& client, const fs::path& file) {
  // Creating the recording happens before the timer starts, so curl is charged for its own start
  // and the PUT alone, while the queue's time includes its create and complete calls.
  const auto created = wait(client.createRecording(kvz::RecordingSource::online, kvz::MeetingType::general,
                                                   std::nullopt, std::nullopt, std::nullopt));
  QProcess curl;
  curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer timer;
  timer.start();
  // "Expect:" drops the 100-continue round trip, which would only slow curl down.
  curl.start("curl", {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: audio/mp4", "-H", "Expect:",
                      "-T", QString::fromStdString(file.string()), QString::fromStdString(created.uploadUrl)});
  // -1 lifts QProcess's default limit of 30 seconds, which a large file could exceed. Exit code 0
  // does not prove success: without --fail curl also exits 0 on an HTTP error, hence the status
  // check below.
  if (!curl.waitForFinished(-1) || curl.exitCode() != 0) return std::nullopt;
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (curl.readAllStandardOutput().trimmed() != "200") return std::nullopt;
  return seconds;
}

// Gives 2 for a run that could not be measured, distinct from 1, a measured run over budget.
int fail(const char* message) {
  std::fprintf(stderr, "UploadQueueBench: %s\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules("co.quorvanelab.kvz.*.info=false");
  std::int64_t sizeMiB = 1024;
  QString standinProgram = QCoreApplication::applicationDirPath() + "/../tests/welm-standin";
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--size-mb" && i + 1 < args.size()) {
      // Text that is no number becomes 0 here and is turned away by the size check after the loop.
      sizeMiB = args[++i].toLongLong();
    } else if (args[i] == "--standin" && i + 1 < args.size()) {
      standinProgram = args[++i];
    } else {
      return fail("usage: UploadQueueBench [--size-mb N] [--standin PATH]");
    }
  }
  if (sizeMiB <= 0) return fail("the size must be positive");

  QTemporaryDir dataHome;
  if (!dataHome.isValid()) return fail("no temporary folder");
  // Set before the stores are used, so paths resolved through this variable land in the temporary
  // folder.
  qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

  Standin standin;
  if (!startStandin(standin, standinProgram)) return fail("cannot start the stand-in backend (build welm-standin)");
  welm::APIClient client(QUrl(standin.baseUrl), QString());
  wait(client.pairDevice("ABCD2345"));
  if (!client.token() || !client.userId()) return fail("cannot sign in to the stand-in");

  // The recording as the sink would queue it: its session file copied into the upload folder.
  const std::string localId = "20240501-120000-BNCH";
  kvz::FinishedRecording recording;
  recording.id = localId;
  recording.fileURL = welm::RecordingStore::sessionDirectory(localId, true) / "recording.m4a";
  recording.duration = 3600;
  // 1714564800 is 2024-05-01 12:00:00 UTC, the same moment the id spells out.
  recording.startedAt = kvz::Date(std::chrono::seconds(1714564800));
  if (!writeFile(recording.fileURL, sizeMiB * static_cast<std::int64_t>(kMiB))) return fail("cannot write the file");
  const auto queued = welm::UploadStore::enqueue(recording, client.userId()->toStdString(), kvz::MeetingType::general,
                                                 std::nullopt, std::nullopt);
  if (queued.kind() != welm::UploadStore::EnqueueResult::Kind::queued) return fail("cannot queue the recording");
  const auto audio = welm::UploadStore::audioFile(queued.manifest()->fileName);
  if (!audio) return fail("the queued audio is missing");
  // Measured before the upload, while the queued file still exists.
  const double bytes = static_cast<double>(fs::file_size(*audio));
  // curl gets its own copy: acceptance deletes the queue's.
  const fs::path reference = fs::path(dataHome.path().toStdString()) / "reference.m4a";
  std::error_code copyError;
  if (!fs::copy_file(*audio, reference, copyError)) return fail("cannot copy the file for curl");

  const auto curlFirst = curlUpload(client, reference);

  // Preparing the file and the first curl run may have raised the peak; from here it reflects the
  // queue's own work.
  resetPeak();
  welm::UploadQueue queue(client);
  std::optional<std::string> admittedAs;
  std::optional<std::string> failure;
  QEventLoop loop;
  queue.setOnAdmitted([&](const kvz::PendingUploadManifest&, const std::string& id) {
    admittedAs = id;
    loop.quit();
  });
  // A reported failure ends the wait as admission does; main tells them apart by whether
  // admittedAs is set.
  queue.setOnFailed([&](const kvz::PendingUploadManifest&, const kvz::UploadFailure&, const std::string& message) {
    failure = message;
    loop.quit();
  });
  QElapsedTimer timer;
  std::optional<double> sentAt;
  queue.setOnUploadProgress([&](double fraction) {
    // Keeps the first moment the progress reaches 1.0, before the complete call; later reports do
    // not move it.
    if (fraction >= 1.0 && !sentAt) sentAt = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  });
  timer.start();
  queue.kick();
  // Ends a stalled run: neither result is set then, and the message says "time-out".
  QTimer::singleShot(std::chrono::minutes(15), &loop, &QEventLoop::quit);
  loop.exec();
  const double queueSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const long uploadPeakKiB = statusKiB("VmHWM:");
  if (!admittedAs) {
    std::fprintf(stderr, "UploadQueueBench: the upload did not finish (%s)\n", failure.value_or("time-out").c_str());
    return 2;
  }

  const auto curlSecond = curlUpload(client, reference);
  if (!curlFirst || !curlSecond) return fail("curl failed");
  // The faster curl run is the yardstick, which makes the ratio stricter for the queue.
  const double curlSeconds = std::min(*curlFirst, *curlSecond);
  const long runPeakKiB = statusKiB("VmHWM:");

  const double queueRate = bytes / kMiB / queueSeconds;
  const double curlRate = bytes / kMiB / curlSeconds;
  // The size cancels out, leaving curlSeconds / queueSeconds: 1024 MiB in 4 s against 2 s is 256 /
  // 512 = 0.5, which just passes.
  const double ratio = queueRate / curlRate;
  const double peakMiB = static_cast<double>(uploadPeakKiB) / 1024.0;
  std::printf("file:          %.0f MiB, from disk, to the stand-in's storage route on loopback\n", bytes / kMiB);
  std::printf("curl -T:       %.2f s (%.0f MiB/s), faster of two runs (%.2f s, %.2f s)\n", curlSeconds, curlRate,
              *curlFirst, *curlSecond);
  std::printf("upload queue:  %.2f s (%.0f MiB/s) from kick to admitted (create, PUT, complete, local clean-up);\n"
              "               %.2f of curl's throughput (budget >= %.2f)\n",
              queueSeconds, queueRate, ratio, kThroughputBudget);
  if (sentAt) {
    std::printf("               whole body sent after %.2f s (%.2f of curl's throughput for the transfer alone)\n",
                *sentAt, curlSeconds / *sentAt);
  }
  std::printf("peak memory:   %.1f MiB while uploading, %.1f MiB over the whole run (budget < %.0f MiB)\n", peakMiB,
              static_cast<double>(runPeakKiB) / 1024.0, kMemoryBudgetMiB);

  standin.process.terminate();
  standin.process.waitForFinished(5000);
  // The memory limit is exclusive and the throughput limit inclusive: exactly 100 MiB fails,
  // exactly 0.5 passes.
  const bool ok = peakMiB < kMemoryBudgetMiB && ratio >= kThroughputBudget;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
