#pragma once
// The computer's audio output (channel 2, the far side of a call). The capture engine makes one
// per recording and builds it on its setup thread while the recording already runs, so a slow or
// failing source never holds up the microphone. Implementations: the sound server's monitor of
// the default output, and test doubles.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "Capture/PcmFormat.h"

namespace welm {

class SystemAudioSource {
 public:
  struct Config {
    bool mono = true;  // ask the server for a mono mix-down
  };
  struct Timing {
    // The HostClock time of the first frame as far as the source knows it (an estimate on most
    // platforms); without it the engine takes the current time.
    std::optional<std::uint64_t> capturedAt;
    // Frames were lost before this block, or it is the first of a new stream: it does not follow
    // the previous block. The engine places a block that follows right after the previous one.
    bool discontinuous = false;
    // The stream otherwise goes on, but this much audio was thrown away right before this block
    // (the server moved the stream): the engine places the block that much after the previous one.
    double skippedSeconds = 0;
  };
  // `frames` frames in streamFormat(), one pointer per plane of that format (one for an
  // interleaved format), and when they were captured. Called on the source's own thread, one
  // call at a time; the pointers are valid only during the call.
  using Handler = std::function<void(std::span<const void* const> planes, std::int64_t frames, const Timing& timing)>;

  virtual ~SystemAudioSource() = default;

  // Connects and learns the stream format; nothing when already created. Throws on failure
  // (std::exception; what() is shown to the user). Returns within a bounded time. Setup thread.
  virtual void create() = 0;
  // The stream format once create() succeeded. Any thread after create() returned.
  virtual std::optional<PcmFormat> streamFormat() const = 0;
  // Creates when needed, then delivers to `handler`; nothing more when already running. Throws on
  // failure. Setup thread, or the control thread after wake.
  virtual void start(Handler handler) = 0;
  // System sleep: stops delivering and keeps the connection; start() delivers again. When it
  // returns no handler call is in flight. Control thread.
  virtual void pause() = 0;
  // True between a successful start() and pause() or destroy(). Control thread.
  virtual bool isRunning() const = 0;
  // Tears everything down; never fails; idempotent; no handler call in flight or later. Control
  // or setup thread.
  virtual void destroy() = 0;
};

}  // namespace welm
