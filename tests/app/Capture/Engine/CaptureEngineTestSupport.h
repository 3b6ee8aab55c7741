#pragma once
// Shared helpers of the capture engine tests: event-loop waits, a stop on a worker thread, and
// reading back what a session left on disk.
#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "AudioSignals.h"
#include "Capture/CaptureEngine.h"
#include "KVZCore/Recording/RecordingManifest.h"

namespace welm::test {

using namespace std::chrono_literals;

inline CaptureEngine::Options engineOptions(bool synthetic, double segmentSeconds = 60) {
  CaptureEngine::Options options;
  options.segmentSeconds = segmentSeconds;
  options.syntheticSources = synthetic;
  return options;  // the app's values otherwise: 48 kHz, 80 kbit/s, 0.5 s lag, 0.08 s pump
}

// Runs the event loop (queued levels and warnings) for `duration`.
inline void runEventsFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(2ms);
  }
}

template <typename Condition>
bool runEventsUntil(Condition condition, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Stops on a worker, as the app does, while this thread keeps its event loop running.
// With `ranSeconds`, also how long the engine had recorded when the stop began: read in the
// stopping thread, since on a loaded machine that thread may start a good while after the call.
inline kvz::FinishedRecording stopOnWorker(CaptureEngine& engine, double* ranSeconds = nullptr) {
  auto stopped = std::async(std::launch::async, [&engine, ranSeconds] {
    if (ranSeconds != nullptr) *ranSeconds = engine.elapsedSeconds();
    return engine.stop();
  });
  while (stopped.wait_for(2ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();  // notices posted by the final flush
  return stopped.get();
}

inline kvz::RecordingManifest manifestIn(const std::filesystem::path& directory) {
  std::ifstream in(directory / "manifest.json", std::ios::binary);
  return kvz::RecordingManifest::decodeJSON(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Samples [fromSeconds, toSeconds) of one channel.
inline std::vector<float> window(const std::vector<float>& channel, double fromSeconds, double toSeconds,
                                 double rate = 48000) {
  const auto from = std::min(channel.size(), static_cast<std::size_t>(fromSeconds * rate));
  const auto to = std::min(channel.size(), static_cast<std::size_t>(toSeconds * rate));
  return std::vector<float>(channel.begin() + static_cast<std::ptrdiff_t>(from),
                            channel.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
}

inline double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace welm::test
