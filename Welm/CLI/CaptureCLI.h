#pragma once
// The developer modes that check the recording engine from the command line, without a window:
// "--capture-test" records for some seconds and measures the result, "--recover" finishes the
// newest interrupted session, "--list-sessions" lists every stored session. Each prints one JSON
// report on standard output (and to the "--json-out" path) and returns the exit status.
// Everything here runs on the main thread.
#include <filesystem>

#include "Platform/CLIArguments.h"
#include "Capture/CaptureEngine.h"
#include "Capture/RecordingStore.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace welm {

class CaptureCLI {
 public:
  CaptureCLI() = delete;

  // The highest levels the engine delivered while the capture test ran. Main thread only.
  struct PeakTrackers {
    float mic = 0;
    float system = 0;
  };

  // The whole command line in, 0 or 1 out.
  static int runCaptureTest(const cli::Arguments& arguments);
  static int runRecover(const cli::Arguments& arguments);
  // Always 0. The arguments are read only for "--json-out".
  static int runListSessions(const cli::Arguments& arguments);

  // Sample rate, channels, frames, duration and per-channel peak, RMS and RMS in dBFS of an AAC
  // file. Throws what opening or reading the file throws.
  static kvz::Json measureAudioFile(const std::filesystem::path& file);

  // One row of the session list.
  static kvz::Json sessionReport(const RecordingStore::Session& session);

  // The level callback of the capture test: raises each tracker to the delivered level.
  static void trackPeaks(PeakTrackers& peaks, CaptureEngine::Levels levels);

  // Prints through the shared report printer; "--json-out" is read with argumentAfter.
  static void printJSON(const kvz::Json& report, const cli::Arguments& arguments);
};

}  // namespace welm
