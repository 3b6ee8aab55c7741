#pragma once
// The microphone on Linux: a record stream on the sound server's default input (source) at the
// device's own rate and channel count, folded and resampled to mono at the session rate. With
// voice processing it also takes the default output's monitor as the echo reference, through the
// SharedOutputMonitor it shares with the far-side channel (one stream on the monitor, at the
// output's own rate, resampled here), and runs WebRTC's echo canceller on the microphone, on a
// worker thread of its own (EchoCancellerWorker). It never changes the user's default devices.
//
// Routings: "with processing" is reported as vpMonoDuplex (microphone plus the output as
// reference), "without" as inputOnly. When the input changes (the default input switches, or the
// stream is moved or dies) the graph is rebuilt on a control thread, never in a libpulse callback.
//
// Threads: lifecycle calls as MicrophoneSource states; the handler runs on the connection's loop
// thread ("welm-mic"), or with voice processing on the echo canceller's ("welm-echo"); the
// reference arrives on the monitor's loop thread ("welm-monitor"); rebuilds and reconnects on a
// control thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/MicrophoneSource.h"
#include "Capture/ServerSteps.h"
#include "Capture/SoundServer/EchoCancellerWorker.h"
#include "Capture/SoundServer/PulseRecordStream.h"
#include "Capture/SoundServer/SharedOutputMonitor.h"
#include "Capture/TimedMonoResampler.h"
#include "KVZCore/Recording/CaptureClockSmoother.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseControlThread.h"

namespace welm {

class PulseMicrophoneSource final : public MicrophoneSource {
 public:
  struct Options {
    std::string server;  // empty: libpulse's choice
    std::chrono::milliseconds timeout{3000};
    std::uint32_t fragmentFrames = 4096;
    // Frames per read of the reference when the source reads the monitor on its own (no shared
    // monitor given); as the far side reads it, so the monitor is timed the same either way.
    std::uint32_t referenceFragmentFrames = 4096;
    std::vector<std::chrono::milliseconds> reconnectDelays{std::chrono::milliseconds(250),
                                                           std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                           std::chrono::seconds(2), std::chrono::seconds(4)};
    // The steps in delivery of the server's streams, shared with its other sources.
    std::shared_ptr<ServerSteps> serverSteps;
  };

  // Without `monitor` the source takes the reference through a monitor of its own.
  PulseMicrophoneSource(Config config, std::shared_ptr<const HostClock> clock, Options options,
                        std::shared_ptr<SharedOutputMonitor> monitor = {});
  PulseMicrophoneSource(Config config, std::shared_ptr<const HostClock> clock) : PulseMicrophoneSource(config, std::move(clock), Options{}) {}
  ~PulseMicrophoneSource() override;

  // Throws kvz::CaptureError (formatUnavailable "input node reports ..." when there is no server
  // or no input; coreAudio when the stream cannot start).
  void start(Handler handler) override;
  void stop() override;
  void pause() override;
  void resume() override;
  RoutingState routingState() const override;

  bool isRunning() const { return phase_.load() == Phase::running; }
  // The source recorded now ("" when none). For logs and tests.
  std::string recordedSource() const;

 private:
  enum class Phase {
    stopped,  // never started, or stopped
    running,
    paused,   // system sleep
    lost,     // the input went away and no other came up; retried on the next server change
  };

  void ensureConnected();        // mutex_ held; throws kvz::CaptureError
  void startGraph();             // mutex_ held; throws the last attempt's error
  void configure(bool voiceProcessing);  // mutex_ held; one attempt
  void openReference();          // mutex_ held; throws
  void tearDown();               // mutex_ held
  void releaseConnection();      // mutex_ held

  void onConnectionEvent(PulseConnection::Event event);  // loop thread
  void onNear(const PulseRecordStream::Block& block);    // loop thread
  void onFar(const PulseRecordStream::Block& block, const PcmFormat& format);  // monitor's loop thread
  // To the echo canceller, or to the handler without one.
  void passNear(std::vector<TimedMonoResampler::Block> blocks);
  void passReference(const std::vector<TimedMonoResampler::Block>& blocks);
  void rebuildInput(bool force);                         // control thread
  void reconnect();                                      // control thread

  const Config config_;
  const std::shared_ptr<const HostClock> clockOwner_;
  const HostClock& clock_;
  const Options options_;

  mutable std::mutex mutex_;  // lifecycle calls and control-thread work
  std::unique_ptr<PulseControlThread> control_;
  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<PulseRecordStream> near_;
  const std::shared_ptr<SharedOutputMonitor> monitor_;
  std::optional<SharedOutputMonitor::SubscriptionId> reference_;
  std::string inputName_;
  std::atomic<Phase> phase_{Phase::stopped};

  // Used by the stream callbacks on the loop thread; replaced only while no stream exists.
  Handler handler_;
  std::unique_ptr<TimedMonoResampler> resampler_;      // the input to mono at the session rate, timed
  std::unique_ptr<EchoCancellerWorker> echo_;          // with voice processing
  // The output's monitor to mono at the session rate, timed. The monitor's loop thread makes and
  // uses it while the reference is subscribed; dropped after unsubscribing.
  std::unique_ptr<TimedMonoResampler> referenceResampler_;

  mutable std::mutex routingMutex_;
  RoutingState routing_;
};

}  // namespace welm
