// The capture test of CaptureCLI: records with an engine of its own, copies and measures the file.
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "CLI/CLIReport.h"
#include "CLI/CaptureCLI.h"
#include "CLI/MainLoopWait.h"
#include "CLI/OutputCopy.h"
#include "Capture/CaptureEngine.h"
#include "Capture/SoundServer/SoundServerSources.h"

namespace welm {

namespace {

constexpr const char* kUsage =
    "usage: --capture-test <seconds> <out.m4a> [--segment-seconds N] [--no-voice-processing]";

// Linux desktops have no microphone permission gate: the sound server lets the user's own
// programs record, so the answer is always the same.
std::string microphonePermission() { return "authorized"; }

struct CaptureRequest {
  double seconds = 0;
  std::string outputPath;
};

// The two arguments after the first "--capture-test"; the output path is taken as it stands.
std::optional<CaptureRequest> readRequest(const cli::Arguments& arguments) {
  const auto flag = std::find(arguments.begin(), arguments.end(), "--capture-test");
  if (flag == arguments.end() || std::distance(flag, arguments.end()) < 3) return std::nullopt;
  const auto seconds = cli::parseDouble(*(flag + 1));
  // "inf" and "nan" read as numbers, but would record forever or break the report.
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return CaptureRequest{*seconds, *(flag + 2)};
}

CaptureEngine::Options optionsFrom(const cli::Arguments& arguments) {
  CaptureEngine::Options options;
  const auto segment = cli::argumentAfter("--segment-seconds", arguments);
  const auto segmentSeconds = segment ? cli::parseDouble(*segment) : std::nullopt;
  options.segmentSeconds = segmentSeconds.value_or(60);
  options.voiceProcessing = !cli::hasFlag("--no-voice-processing", arguments);
  options.sampleRate = 48000;
  options.bitRatePerChannel = 80000;
  options.safetyLagSeconds = 0.5;
  options.pumpIntervalSeconds = 0.08;
  options.monoSystemMixdown = true;
  options.syntheticSources = cli::hasFlag("--synthetic", arguments);
  return options;
}

// The sound-server sources for a capture without "--synthetic".
std::optional<CaptureEngine::Dependencies> deviceSources() { return soundServerSources(); }

}  // namespace

void CaptureCLI::trackPeaks(PeakTrackers& peaks, CaptureEngine::Levels levels) {
  peaks.mic = std::max(peaks.mic, levels.mic);
  peaks.system = std::max(peaks.system, levels.system);
}

int CaptureCLI::runCaptureTest(const cli::Arguments& arguments) {
  const auto request = readRequest(arguments);
  if (!request) {
    printJSON(cli::failureReport(kUsage), arguments);
    return 1;
  }
  const auto output = cli::standardizedPath(request->outputPath);
  const CaptureEngine::Options options = optionsFrom(arguments);

  PeakTrackers peaks;
  std::unique_ptr<CaptureEngine> engine;
  std::string sessionID;
  try {
    CaptureEngine::Dependencies dependencies;
    if (!options.syntheticSources) {
      const auto devices = deviceSources();
      if (!devices) {
        std::fputs("capture-test: this build has no sound-server sources; run with --synthetic\n", stderr);
        throw std::runtime_error("sound-server sources are not available in this build");
      }
      dependencies = *devices;
    }
    engine = std::make_unique<CaptureEngine>(options, std::move(dependencies));
    // Set before starting: the engine reads its callbacks from then on.
    engine->onLevels = [&peaks](CaptureEngine::Levels levels) { trackPeaks(peaks, levels); };
    sessionID = engine->start(CaptureEngine::makeSessionID());
  } catch (const std::exception& error) {
    kvz::Json report = cli::failureReport(std::string("start failed: ") + error.what());
    report["micPermission"] = microphonePermission();
    printJSON(report, arguments);
    return 1;
  }

  std::fprintf(stderr, "recording %ss into session %s\u2026\n", cli::decimalText(request->seconds).c_str(), sessionID.c_str());
  cli::runMainLoopFor(request->seconds);

  // Read while still recording: stopping clears the engine's counters.
  const CaptureEngine::Stats stats = engine->stats();
  const std::string systemAudioError = engine->systemAudioError().value_or("");
  // Synthetic tones are no microphone: no routing, no voice processing.
  const auto routing = engine->microphoneRouting().value_or(MicrophoneSource::RoutingState{});

  kvz::FinishedRecording finished;
  kvz::Json measured;
  try {
    finished = engine->stop();
    cli::copyReplacing(finished.fileURL, output, /*createParents=*/true);
    measured = measureAudioFile(output);
  } catch (const std::exception& error) {
    kvz::Json report = cli::failureReport(std::string("stop failed: ") + error.what());
    report["systemAudioError"] = systemAudioError;
    printJSON(report, arguments);
    return 1;
  }
  QCoreApplication::processEvents();  // levels posted by the final flush

  const kvz::Json report{
      {"mode", "capture-test"},
      {"sessionId", sessionID},
      {"requestedSeconds", request->seconds},
      {"output", output.string()},
      {"sessionFile", finished.fileURL.string()},
      {"reportedDuration", finished.duration},
      {"measured", measured},
      {"peakMeterMic", peaks.mic},
      {"peakMeterSystem", peaks.system},
      {"micSilenceSeconds", stats.micSilenceSeconds},
      {"systemSilenceSeconds", stats.systemSilenceSeconds},
      {"micDroppedFrames", stats.micDroppedFrames},
      {"systemDroppedFrames", stats.systemDroppedFrames},
      {"clampedGaps", stats.micClampedGaps + stats.systemClampedGaps},
      {"micFramesBeforeStart", stats.micFramesBeforeStart},
      {"systemFramesBeforeStart", stats.systemFramesBeforeStart},
      {"voiceProcessingRequested", options.voiceProcessing},
      {"voiceProcessingActive", routing.activeVoiceProcessing},
      {"micRouting", routing.activeRouting ? MicrophoneSource::routingName(*routing.activeRouting) : "none"},
      {"micFallbackReason", routing.fallbackReason.value_or("")},
      {"segmentSeconds", options.segmentSeconds},
      {"syntheticSources", options.syntheticSources},
      {"micPermission", microphonePermission()},
      {"systemAudioStatus", std::string(CaptureEngine::rawValue(engine->systemAudioState()))},
      {"systemAudioError", systemAudioError},
  };
  printJSON(cli::finishReport(report, true), arguments);
  return 0;
}

}  // namespace welm
