#pragma once
// One recording as the hub drives it: a capture engine for one session. The hub starts and stops
// it on worker threads and reads its state from the main thread; the callbacks are set before
// start and never changed while recording.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KVZCore/Recording/FinishedRecording.h"

namespace welm {

class RecordingEngine {
 public:
  struct Callbacks {
    std::function<void(float mic, float system)> levels;              // main thread, after each write
    std::function<void(const std::string& text)> warning;             // main thread, user-facing text
    std::function<void(const float*, std::int64_t)> micSamples;       // the microphone's audio thread
    std::function<void(const float*, std::int64_t)> systemSamples;    // the far side's thread
  };

  // Main thread; a running session stays on disk unfinished, to be recovered.
  virtual ~RecordingEngine() = default;

  // Before start, main thread.
  virtual void setCallbacks(Callbacks callbacks) = 0;
  // Any thread; may block (permission, devices). Throws kvz::CaptureError with its Korean text,
  // RecordingStore::RefusedError when the session folder exists, or another error.
  virtual void start(const std::string& sessionID) = 0;
  // Any thread; blocks for the join. Throws as the engine does.
  virtual kvz::FinishedRecording stop() = 0;
  // Any thread, without waiting: a stop in progress (or the next) gives up its join.
  virtual void cancelJoin() = 0;

  // Any thread.
  virtual double elapsedSeconds() const = 0;
  virtual std::optional<std::string> systemAudioError() const = 0;
};

}  // namespace welm
