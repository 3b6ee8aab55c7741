/*
 * Lists stored recording sessions, recovers an interrupted one and measures audio files, reporting
 * the results as JSON. Recovery takes the first unfinished session, counts its segments from the
 * listed manifest, lets the store build the finished file, copies it if a path was given, then
 * measures the copy or else the session's own file. An exception while recovering, copying or
 * measuring becomes a failure report with status 1. The measuring routine also serves the capture
 * test.
 */
#include "CLI/CaptureCLI.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CLI/CLIReport.h"
#include "CLI/OutputCopy.h"
#include "Capture/AacFileReader.h"
#include "Capture/AudioFileError.h"
#include "KVZCore/Recording/RecordingRecovery.h"

namespace welm {

namespace {

// The same per-channel rate the capture test records with.
constexpr int kRecoverBitRatePerChannel = 80000;
constexpr std::int64_t kMeasureBlockFrames = 16384;

std::string describe(const std::exception& error) { return error.what(); }

}  // namespace

void CaptureCLI::printJSON(const kvz::Json& report, const cli::Arguments& arguments) {
  cli::printReport(report, cli::argumentAfter("--json-out", arguments));
}

// Reads the file block by block, so memory use doesn't grow with its length. Each channel keeps
// its largest absolute sample and a running sum of squares, from which the RMS follows: a channel
// constantly at 0.5 gives peak 0.5, RMS 0.5 and about -6.02 dBFS.
kvz::Json CaptureCLI::measureAudioFile(const std::filesystem::path& file) {
  AacFileReader reader(file);
  const int channels = reader.channelCount();
  const double sampleRate = reader.sampleRate();
  const std::int64_t length = reader.length();

  std::vector<float> peaks(static_cast<std::size_t>(channels), 0.0f);
  // Double, because adding millions of small squares in float would lose the later ones to
  // rounding.
  std::vector<double> sumsOfSquares(static_cast<std::size_t>(channels), 0.0);
  std::vector<std::vector<float>> buffer(static_cast<std::size_t>(channels),
                                         std::vector<float>(kMeasureBlockFrames));
  // These pointers stay valid because the plane vectors are never resized after this.
  std::vector<float*> planes;
  for (auto& plane : buffer) planes.push_back(plane.data());

  while (reader.position() < reader.length()) {
    std::int64_t read = 0;
    try {
      // Asks for no more than a plane holds or the file has left: 40000 frames go as 16384, 16384
      // and 7232.
      read = reader.read(planes.data(), std::min(reader.length() - reader.position(), kMeasureBlockFrames));
    } catch (const AudioFileError& error) {
      if (error.isEndOfFile()) break;  // the audio ended short of the stated length
      throw;
    }
    // A read without frames makes no progress and would otherwise repeat forever.
    if (read <= 0) break;
    for (int c = 0; c < channels; ++c) {
      const float* samples = planes[static_cast<std::size_t>(c)];
      auto& peak = peaks[static_cast<std::size_t>(c)];
      auto& sum = sumsOfSquares[static_cast<std::size_t>(c)];
      for (std::int64_t i = 0; i < read; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        sum += static_cast<double>(samples[i]) * samples[i];
      }
    }
  }

  kvz::Json peakList = kvz::Json::array();
  kvz::Json rmsList = kvz::Json::array();
  kvz::Json dbList = kvz::Json::array();
  for (int c = 0; c < channels; ++c) {
    // Divided by the stated length, not by what was read: a short file shows as quieter.
    const double rms = length >= 1 ? std::sqrt(sumsOfSquares[static_cast<std::size_t>(c)] / static_cast<double>(length)) : 0.0;
    peakList.push_back(peaks[static_cast<std::size_t>(c)]);
    rmsList.push_back(rms);
    // Digital silence has no finite logarithm, so -120 stands for it. It is not a floor: an RMS of
    // 0.1 gives -20, and 0.0000001 gives -140.
    dbList.push_back(rms > 0 ? 20.0 * std::log10(rms) : -120.0);
  }
  return {
      {"sampleRate", sampleRate},
      {"channels", channels},
      {"frames", length},
      {"durationSeconds", sampleRate > 0 ? static_cast<double>(length) / sampleRate : 0.0},
      {"channelPeak", peakList},
      {"channelRMS", rmsList},
      {"channelRMSdBFS", dbList},
  };
}

kvz::Json CaptureCLI::sessionReport(const RecordingStore::Session& session) {
  const auto& manifest = session.manifest;
  return {
      {"id", manifest.id},
      {"directory", session.directory.string()},
      {"segments", static_cast<std::int64_t>(manifest.segments.size())},
      {"finished", manifest.finishedAt.has_value()},
      {"needsRecovery", kvz::RecordingRecovery::needsRecovery(manifest)},
      {"recoverableSeconds", kvz::RecordingRecovery::recoverableSeconds(manifest)},
      {"finalFile", manifest.finalFile.value_or("")},
  };
}

int CaptureCLI::runListSessions(const cli::Arguments& arguments) {
  kvz::Json rows = kvz::Json::array();
  for (const auto& session : RecordingStore::allSessions()) rows.push_back(sessionReport(session));
  const kvz::Json report{
      {"mode", "list-sessions"},
      {"root", RecordingStore::rootDirectory().string()},
      {"sessions", rows},
  };
  printJSON(cli::finishReport(report, true), arguments);
  return 0;
}

int CaptureCLI::runRecover(const cli::Arguments& arguments) {
  const auto sessions = RecordingStore::unfinishedSessions();
  // Nothing to recover counts as success, with status 0.
  if (sessions.empty()) {
    const kvz::Json report{{"mode", "recover"}, {"recovered", 0}, {"note", "no unfinished session with closed segments"}};
    printJSON(cli::finishReport(report, true), arguments);
    return 0;
  }

  // Counted from the manifest as listed, before recovery marks it finished.
  const auto& session = sessions.front();
  const auto closed = kvz::RecordingRecovery::closedSegments(session.manifest);
  kvz::FinishedRecording finished;
  try {
    finished = RecordingStore::recover(session, kRecoverBitRatePerChannel);
  } catch (const std::exception& error) {
    printJSON(cli::failureReport("recovery failed: " + describe(error)), arguments);
    return 1;
  }
  // Goes to standard error so that standard output carries only the JSON report.
  std::fprintf(stderr, "recover: session %s is recovered on disk but not queued for upload\n", finished.id.c_str());

  // With five segments listed and four closed, this reports four recovered and one discarded. The
  // remaining count comes from the list taken before recovery, so three listed sessions leave two.
  kvz::Json report{
      {"mode", "recover"},
      {"recovered", 1},
      {"sessionId", finished.id},
      {"sessionFile", finished.fileURL.string()},
      {"reportedDuration", finished.duration},
      {"segmentsRecovered", static_cast<std::int64_t>(closed.size())},
      {"segmentsDiscarded", static_cast<std::int64_t>(session.manifest.segments.size() - closed.size())},
      {"manifestRecoverableDuration", kvz::RecordingRecovery::recoverableSeconds(session.manifest)},
      {"remainingUnfinished", static_cast<std::int64_t>(sessions.size()) - 1},
  };
  // The finished file already exists here, yet an error in copying or measuring still ends the
  // mode with status 1.
  try {
    // An argument after the flag that begins with "--" is another flag, not an output path.
    if (const auto output = cli::optionValue("--recover", arguments)) {
      const auto target = cli::standardizedPath(*output);
      // The target's folder must already exist, whereas the capture test creates it. Copying comes
      // first so that the figures describe the file the user asked for.
      cli::copyReplacing(finished.fileURL, target, /*createParents=*/false);
      report["output"] = target.string();
      report["measured"] = measureAudioFile(target);
    } else {
      report["measured"] = measureAudioFile(finished.fileURL);
    }
  } catch (const std::exception& error) {
    printJSON(cli::failureReport("recovery failed: " + describe(error)), arguments);
    return 1;
  }
  printJSON(cli::finishReport(report, true), arguments);
  return 0;
}

}  // namespace welm
