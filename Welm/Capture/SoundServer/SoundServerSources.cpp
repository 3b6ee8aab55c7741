#include "Capture/SoundServer/SoundServerSources.h"

#include "Capture/MonotonicHostClock.h"
#include "Capture/GatedMicrophoneAuthorizer.h"
#include "Capture/SoundServer/PulseMicrophoneSource.h"
#include "Capture/SoundServer/PulseSystemAudioSource.h"
#include "Capture/SoundServer/SharedOutputMonitor.h"

namespace welm {

CaptureEngine::Dependencies soundServerSources(QPointer<SleepSignals> sleepSignals, std::string server) {
  auto clock = std::make_shared<MonotonicHostClock>();
  CaptureEngine::Dependencies dependencies;
  dependencies.authorizer = std::make_shared<GatedMicrophoneAuthorizer>();
  dependencies.clock = clock;
  dependencies.sleepSignals = std::move(sleepSignals);
  // The far side and the echo reference read the output's monitor through one stream.
  SharedOutputMonitor::Options monitorOptions;
  monitorOptions.server = server;
  auto monitor = std::make_shared<SharedOutputMonitor>(clock, monitorOptions);
  // A stall is one event of the server: every stream's clock learns of the others' steps.
  auto steps = std::make_shared<ServerSteps>();
  dependencies.serverSteps = steps;
  dependencies.systemAudioStream = SharedOutputMonitor::kStreamName;
  dependencies.makeMicrophone = [clock, server, monitor, steps](const MicrophoneSource::Config& config) {
    PulseMicrophoneSource::Options options;
    options.server = server;
    options.serverSteps = steps;
    return std::make_unique<PulseMicrophoneSource>(config, clock, options, monitor);
  };
  dependencies.makeSystemAudio = [clock, server, monitor](const SystemAudioSource::Config& config) {
    PulseSystemAudioSource::Options options;
    options.server = server;
    return std::make_unique<PulseSystemAudioSource>(config, clock, options, monitor);
  };
  return dependencies;
}

}  // namespace welm
