/*
 * Builds the dependencies a capture engine needs to record through the sound server. Both sources
 * and the engine get the same clock object, so their host times can be compared.
 */
#include "Capture/SoundServer/SoundServerSources.h"

#include "Capture/MonotonicHostClock.h"
#include "Capture/GatedMicrophoneAuthorizer.h"
#include "Capture/SoundServer/PulseMicrophoneSource.h"
#include "Capture/SoundServer/PulseSystemAudioSource.h"

namespace welm {

CaptureEngine::Dependencies soundServerSources(QPointer<SleepSignals> sleepSignals, std::string server) {
  auto clock = std::make_shared<MonotonicHostClock>();
  CaptureEngine::Dependencies dependencies;
  dependencies.authorizer = std::make_shared<GatedMicrophoneAuthorizer>();
  dependencies.clock = clock;
  dependencies.sleepSignals = std::move(sleepSignals);
  // The lambda runs after this function has returned, so it holds its own copies of the clock
  // pointer and the server name. Each call builds a new source.
  dependencies.makeMicrophone = [clock, server](const MicrophoneSource::Config& config) {
    PulseMicrophoneSource::Options options;
    options.server = server;
    return std::make_unique<PulseMicrophoneSource>(config, clock, options);
  };
  dependencies.makeSystemAudio = [clock, server](const SystemAudioSource::Config& config) {
    PulseSystemAudioSource::Options options;
    options.server = server;
    return std::make_unique<PulseSystemAudioSource>(config, clock, options);
  };
  return dependencies;
}

}  // namespace welm
