#pragma once
// The microphone of a recording (channel 1, "me"). The capture engine makes one per recording,
// calls its lifecycle operations from its control thread one at a time, and receives blocks on the
// source's own audio thread. Implementations: the sound-server microphone and test doubles.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KVZCore/Recording/BlockTime.h"

namespace welm {

class MicrophoneSource {
 public:
  struct Config {
    bool voiceProcessing = true;  // ask for echo cancellation when the platform has it
    double sampleRate = 48000;    // rate of the samples handed to the handler
  };

  // Mono 32-bit float samples at Config::sampleRate (count > 0), the HostClock time of the first
  // sample, and whether the block follows the previous one without a frame missing (the engine
  // then places it right after that one, whatever the time says). Called on the source's audio
  // thread, one call at a time; the pointer is valid only during the call. The handler does
  // bounded work and never waits on the control thread.
  using Handler = std::function<void(const float* samples, std::int64_t count, kvz::BlockTime time)>;

  // The graph variants a source tries in order; reported by the capture test.
  enum class Routing { inputOnly, silentMonoMixer, vpMonoDuplex };
  // "inputOnly", "silentMonoMixer", "vpMonoDuplex".
  static const char* routingName(Routing routing);
  struct RoutingState {
    std::optional<Routing> activeRouting;  // the routing that came up last; none until one has
    bool activeVoiceProcessing = false;    // whether that routing has voice processing on
    std::optional<std::string> fallbackReason;  // why voice processing is off although requested
  };

  virtual ~MicrophoneSource() = default;

  // Starts delivering to `handler`; nothing when already running. Throws when no device comes up
  // (std::exception; what() is shown to the user). Control thread.
  virtual void start(Handler handler) = 0;
  // Stops delivering and forgets the handler. When it returns no handler call is in flight and
  // none follows. Nothing when not running (also after pause). Control thread.
  virtual void stop() = 0;
  // System sleep: stops delivering but keeps the handler; same guarantee as stop(). Control thread.
  virtual void pause() = 0;
  // After wake: delivers again to the kept handler; nothing when running or never started.
  // Throws when the device does not come back. Control thread.
  virtual void resume() = 0;
  // What came up last. Any thread; sources without routings report none.
  virtual RoutingState routingState() const { return {}; }
};

}  // namespace welm
